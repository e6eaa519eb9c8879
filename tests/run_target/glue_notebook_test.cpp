// The notebook's Glue commands through the dispatcher against a JSON 1.1 fake that checks every
// signature.
#include "compute_fixture.hpp"
#include "fakes/aws_service_fake.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::testing {
namespace {

// Runs submit_glue_job and poll_glue_job and compares both the answers and the requests that reach
// the fake. The environment and the fake are given the same key pair, and the fake reads its time
// from the fixture's clock. A test shapes its arguments with submit_args or poll_args, sets the
// fake's reply with answer() where the default will not do, and calls through ok or error. It then
// looks at the recorded requests by index, so the order of calls within a test matters.
class GlueNotebookTest : public ComputeTest {
protected:
    GlueNotebookTest() {
        roots.glue = fake.root();
        use_roots();
        env.set("AWS_ACCESS_KEY_ID", keys.access_key_id);
        env.set("AWS_SECRET_ACCESS_KEY", keys.secret_access_key);
    }
    // update() replaces members of the same name and adds the others. So {"script", ""} empties
    // the default script, while scriptUri comes in as a new member. roleArn is blank but present,
    // because a submit without it is refused.
    Json submit_args(const Json& extra = Json::object()) const {
        Json args = {{"script", "print(3)"}, {"jobName", "etl"}, {"region", "eu-west-1"}, {"roleArn", ""}};
        args.update(extra);
        return args;
    }
    Json poll_args() const { return {{"runId", "jr_0001"}, {"jobName", "etl"}, {"region", "eu-west-1"}}; }
    Json sent_body(size_t i) const { return Json::parse(fake.requests().at(i).body); }

    // Declared before fake, whose initialiser reads it: members are built in declaration order.
    fakes::AwsTestKeys keys{"AKIDGLUE", "glue-secret", std::nullopt};
    fakes::AwsServiceFake fake{fakes::AwsServiceFake::Kind::glue, keys, "eu-west-1", [this] { return clock_ms.load(); }};
};

TEST_F(GlueNotebookTest, SubmitStartsTheJobWithOneScriptArgument) {
    // A scriptUri of spaces counts as not given, so the script goes inline.
    EXPECT_EQ(ok("submit_glue_job", submit_args({{"scriptUri", "  "}})), "jr_0001");
    auto sent = fake.requests().at(0);
    EXPECT_EQ(sent.header("X-Amz-Target"), "AWSGlue.StartJobRun");
    EXPECT_EQ(sent.header("Content-Type"), "application/x-amz-json-1.1");
    // Compared as text, which also fixes the member order and shows that the blank role is not
    // sent.
    EXPECT_EQ(sent.body, R"j({"JobName":"etl","Arguments":{"--zolan_inline_script":"print(3)"}})j");

    // A usable URI is trimmed and displaces the inline script, and a region in capitals is
    // accepted.
    ok("submit_glue_job", submit_args({{"scriptUri", " s3://b/s.py "}, {"region", "EU-WEST-1"}}));
    EXPECT_EQ(sent_body(1)["Arguments"], Json::parse(R"({"--zolan_script_uri":"s3://b/s.py"})"));
    ok("submit_glue_job", submit_args({{"script", ""}}));
    EXPECT_EQ(sent_body(2)["Arguments"], Json::parse(R"({"--zolan_inline_script":""})"));
    // The streamed front() is evaluated only when the check fails, which is when the list has an
    // entry.
    EXPECT_TRUE(fake.refusals().empty()) << fake.refusals().front();
}

TEST_F(GlueNotebookTest, UnknownRegionsAreRefusedNotSentToUsEast1) {
    EXPECT_EQ(error("submit_glue_job", submit_args({{"region", "mars-north-1"}})),
              "invalid AWS region string: mars-north-1");
    EXPECT_EQ(error("poll_glue_job", {{"runId", "r"}, {"jobName", "etl"}, {"region", ""}}), "invalid AWS region string: ");
    EXPECT_NE(error("submit_glue_job", {{"script", "x"}, {"jobName", "etl"}, {"region", "eu-west-1"}}).find("roleArn"),
              std::string::npos);
    // The three refused calls stop before the network.
    EXPECT_EQ(fake.request_count(), 0);
}

TEST_F(GlueNotebookTest, ServiceErrorsAndMissingMembers) {
    // The error shown keeps only the part of __type after the "#".
    fake.answer("StartJobRun", {400, R"({"__type":"com.amazonaws.glue#EntityNotFoundException","message":"Job etl not found"})"});
    EXPECT_EQ(error("submit_glue_job", submit_args()), "EntityNotFoundException: Job etl not found");
    fake.answer("StartJobRun", {200, "{}"});
    EXPECT_EQ(error("submit_glue_job", submit_args()), "Glue did not return a run ID");
    fake.answer("GetJobRun", {200, "{}"});
    EXPECT_EQ(error("poll_glue_job", poll_args()), "Glue returned no job run");
}

TEST_F(GlueNotebookTest, PollReadsTheRunWithoutPredecessorsAndMapsItsState) {
    const struct {
        const char* state;
        const char* mapped;
    } states[] = {{"SUCCEEDED", "SUCCEEDED"}, {"TIMEOUT", "FAILED"},  {"ERROR", "FAILED"},   {"STOPPED", "FAILED"},
                  {"STOPPING", "RUNNING"},    {"STARTING", "RUNNING"}, {"WAITING", "PENDING"}, {"EXPIRED", "PENDING"},
                  {"running", "PENDING"}};
    // Matching is case-sensitive: "running" ends up PENDING, as do WAITING and EXPIRED.
    for (const auto& s : states) {
        fake.answer("GetJobRun", {200, Json{{"JobRun", {{"JobRunState", s.state}}}}.dump()});
        EXPECT_EQ(ok("poll_glue_job", poll_args())["state"], s.mapped) << s.state;
    }
    EXPECT_EQ(sent_body(0), Json::parse(R"({"JobName":"etl","RunId":"jr_0001","PredecessorsIncluded":false})"));
    fake.answer("GetJobRun", {200, R"({"JobRun":{"JobRunState":"FAILED","ErrorMessage":"OOM","LogGroupName":"/aws-glue/jobs"}})"});
    // The reply holds no run id, so job_id comes from the poll's own arguments.
    EXPECT_EQ(ok("poll_glue_job", poll_args()),
              Json::parse(R"({"job_id":"jr_0001","state":"FAILED","log_uri":"/aws-glue/jobs","error":"OOM"})"));
    // An empty JobRun is a pending run with null details, unlike a reply without JobRun, which is
    // an error.
    fake.answer("GetJobRun", {200, R"({"JobRun":{}})"});
    EXPECT_EQ(ok("poll_glue_job", poll_args()),
              Json::parse(R"({"job_id":"jr_0001","state":"PENDING","log_uri":null,"error":null})"));
}

}  // namespace
}  // namespace varnoth::testing
