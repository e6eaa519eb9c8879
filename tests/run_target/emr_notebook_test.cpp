// The notebook's EMR Serverless commands through the dispatcher against a fake that recomputes
// every signature.
#include "common/crypto.hpp"
#include "compute_fixture.hpp"
#include "fakes/aws_service_fake.hpp"
#include "fakes/broken_body_server.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::testing {
namespace {

// Drives the commands with credentials from the environment and no session token. The fake checks
// signatures with the same keys and reads the same clock_ms as the signer, so requests are
// accepted unless a test changes the keys or the clock.
class EmrNotebookTest : public ComputeTest {
protected:
    EmrNotebookTest() {
        roots.emr_serverless = fake.root();
        use_roots();
        env.set("AWS_ACCESS_KEY_ID", keys.access_key_id);
        env.set("AWS_SECRET_ACCESS_KEY", keys.secret_access_key);
    }
    // Entries in extra override the defaults of the same name, so a test can blank the script or
    // add a scriptUri.
    Json submit_args(const Json& extra = Json::object()) const {
        Json args = {{"script", "print(1)"}, {"appId", "app1"}, {"region", "eu-west-1"}, {"roleArn", "arn:role"}};
        args.update(extra);
        return args;
    }
    Json poll_args(const std::string& job = "jr1") const {
        return {{"jobRunId", job}, {"appId", "app1"}, {"region", "eu-west-1"}};
    }
    // Declared before the fake, whose initializer takes the keys.
    fakes::AwsTestKeys keys{"AKIDNB", "nb-secret", std::nullopt};
    fakes::AwsServiceFake fake{fakes::AwsServiceFake::Kind::emr_serverless, keys, "eu-west-1", [this] { return clock_ms.load(); }};
};

TEST_F(EmrNotebookTest, SubmitSendsTheBodyInOrderWithTheInlineOrTrimmedEntryPoint) {
    // The blank scriptUri is treated as missing, which sends the script inline.
    EXPECT_EQ(ok("submit_emr_job", submit_args({{"scriptUri", "   "}})), "jr-0001");
    auto sent = fake.requests().at(0);
    EXPECT_EQ(sent.target, "/applications/app1/jobruns");
    // The whole text is predictable because the fixture fixes both inputs of the client token:
    // 1797551999999 from the clock and 4242 from the random source. Comparing text also pins the
    // key order.
    EXPECT_EQ(sent.body,
              R"({"executionRoleArn":"arn:role","jobDriver":{"sparkSubmit":{"entryPoint":"data:text/plain;base64,)" +
                  crypto::base64_encode("print(1)") +
                  R"(","sparkSubmitParameters":"--conf spark.submit.pyFiles=local:///dev/stdin"}},)"
                  R"("configurationOverrides":{},"clientToken":"varnoth-1797551999999-4242"})");
    EXPECT_EQ(sent.header("content-type"), "application/json");
    // With no session token in the environment the header must be absent altogether, not sent
    // empty.
    EXPECT_FALSE(sent.headers.count("x-amz-security-token"));

    // The script may be empty when a URI is given, since the URI is used instead.
    ok("submit_emr_job", submit_args({{"scriptUri", "  s3://b/job.py "}, {"script", ""}}));
    EXPECT_EQ(Json::parse(fake.requests().at(1).body)["jobDriver"]["sparkSubmit"]["entryPoint"], "s3://b/job.py");
    // With neither a script nor a URI the command still submits: the data URI simply ends after
    // its comma.
    ok("submit_emr_job", submit_args({{"script", ""}}));
    EXPECT_EQ(Json::parse(fake.requests().at(2).body)["jobDriver"]["sparkSubmit"]["entryPoint"],
              "data:text/plain;base64,");
    EXPECT_TRUE(fake.refusals().empty());
}

TEST_F(EmrNotebookTest, SessionTokenIsSignedAndSentAndClockSkewIsRefusedByTheService) {
    // A second fake that demands a session token, because the fixture's own fake was built with
    // keys that have none. The root and all three variables have to change together for its
    // signature check to pass.
    fakes::AwsTestKeys with_token{"AKIDTMP", "tmp-secret", std::string("session-tok")};
    fakes::AwsServiceFake temporary{fakes::AwsServiceFake::Kind::emr_serverless, with_token, "eu-west-1", [this] { return clock_ms.load(); }};
    roots.emr_serverless = temporary.root();
    use_roots();
    env.set("AWS_ACCESS_KEY_ID", with_token.access_key_id);
    env.set("AWS_SECRET_ACCESS_KEY", with_token.secret_access_key);
    env.set("AWS_SESSION_TOKEN", "session-tok");
    EXPECT_EQ(ok("poll_emr_job", poll_args())["state"], "RUNNING");
    EXPECT_TRUE(temporary.refusals().empty());

    // Our clock ten minutes behind the service's.
    roots.now_ms = [this] { return clock_ms.load() - 600'000; };
    // The new clock takes effect once the roots are applied again. The fake still reads clock_ms
    // itself, so it sees a signature 600,000 ms old and refuses it.
    use_roots();
    EXPECT_EQ(error("poll_emr_job", poll_args()).rfind("EMR poll error 403 Forbidden: ", 0), 0u);
    // The fake's own record gives the reason, which tells this 403 apart from one caused by a
    // wrong key or token.
    EXPECT_EQ(temporary.refusals().back(), "Signature expired (clock skew)");
}

// A jobRunId that is missing, null or a number gives the same message, and 201 is treated as
// success just like 200. Status 599 has no standard reason phrase, so a placeholder stands in its
// place.
TEST_F(EmrNotebookTest, SubmitErrorsCarryStatusWithReasonPhraseAndBody) {
    const struct {
        int status;
        std::string body;
        std::string message;
    } cases[] = {
        {200, R"({"applicationId":"a"})", "EMR did not return a jobRunId"},
        {200, R"({"jobRunId":null})", "EMR did not return a jobRunId"},
        {201, R"({"jobRunId":7})", "EMR did not return a jobRunId"},
        {403, R"({"message":"denied"})", R"(EMR API error 403 Forbidden: {"message":"denied"})"},
        {599, "odd", "EMR API error 599 <unknown status code>: odd"},
    };
    for (const auto& c : cases) {
        fake.answer("submit", {c.status, c.body});
        EXPECT_EQ(error("submit_emr_job", submit_args()), c.message) << c.status;
    }
}

// A refusal whose body breaks off is named by its status with an empty body; a success body that
// is not JSON or breaks off fails with the client's text.
TEST_F(EmrNotebookTest, AnswersWhoseBodyBreaksOffOrIsNotJson) {
    // Each answer is prepared for one operation, and the same name later picks the command to run.
    // A broken body behind 403 or 503 still yields the status message, while behind 200 it becomes
    // a read error naming the method and host.
    const struct {
        const char* operation;
        fakes::AwsServiceFake::Answer answer;
        std::string message;  // whole, or its start where it ends in "…"
    } cases[] = {
        {"submit", {403, "", true}, "EMR API error 403 Forbidden: "},
        {"poll", {503, "", true}, "EMR poll error 503 Service Unavailable: "},
        {"submit", {200, "not json"}, "error decoding response body: expected ident at line 1 column 2"},
        {"poll", {200, "<html>"}, "error decoding response body: expected value at line 1 column 1"},
        {"submit", {200, "", true}, "POST 127.0.0.1: reading the body of the 200 answer: …"},
        {"poll", {200, "", true}, "GET 127.0.0.1: reading the body of the 200 answer: …"},
    };
    for (const auto& c : cases) {
        fake.answer(c.operation, c.answer);
        const bool submit = std::string(c.operation) == "submit";
        const std::string message = submit ? error("submit_emr_job", submit_args()) : error("poll_emr_job", poll_args());
        EXPECT_TRUE(fakes::message_matches(message, c.message)) << c.operation << " " << c.answer.status << ": " << message;
    }
    // Shows that the signatures were accepted throughout, so the failures come from the prepared
    // answers.
    EXPECT_TRUE(fake.refusals().empty());
}

// SUBMITTED and SCHEDULED already count as RUNNING, and CANCELLED as FAILED. States without a
// mapping, CANCELLING among them, become PENDING, so a poller keeps waiting instead of failing.
// Case matters: "running" is not recognized.
TEST_F(EmrNotebookTest, PollMapsStatesAndCarriesLogAndDetails) {
    const struct {
        const char* state;
        const char* mapped;
    } states[] = {{"SUCCESS", "SUCCEEDED"}, {"FAILED", "FAILED"},     {"CANCELLED", "FAILED"},
                  {"SUBMITTED", "RUNNING"}, {"SCHEDULED", "RUNNING"}, {"CANCELLING", "PENDING"},
                  {"QUEUED", "PENDING"},    {"running", "PENDING"}};
    for (const auto& s : states) {
        fake.answer("poll", {200, Json{{"jobRun", {{"state", s.state}}}}.dump()});
        EXPECT_EQ(ok("poll_emr_job", poll_args())["state"], s.mapped) << s.state;
    }
    // The details are copied to the error field whatever the state, so a job that is still RUNNING
    // can carry text there. Callers should judge failure by state, not by whether error is set.
    fake.answer("poll", {200, R"({"jobRun":{"state":"RUNNING","stateDetails":"slow","logUri":"s3://logs/"}})"});
    EXPECT_EQ(ok("poll_emr_job", poll_args()),
              Json::parse(R"({"job_id":"jr1","state":"RUNNING","log_uri":"s3://logs/","error":"slow"})"));
    // With no jobRun object the poll still succeeds: the state is PENDING, the log and error are
    // null, and the id is the one that was asked for.
    fake.answer("poll", {200, "{}"});
    EXPECT_EQ(ok("poll_emr_job", poll_args()),
              Json::parse(R"({"job_id":"jr1","state":"PENDING","log_uri":null,"error":null})"));
    fake.answer("poll", {404, "gone"});
    EXPECT_EQ(error("poll_emr_job", poll_args()), "EMR poll error 404 Not Found: gone");
}

// Credentials are valid for the first three calls, so those errors can come from nothing but the
// region or the id. The count at the end covers all four refusals.
TEST_F(EmrNotebookTest, RefusedRegionsIdsAndMissingCredentialsSendNothing) {
    EXPECT_EQ(error("submit_emr_job", submit_args({{"region", "evil.example.com"}})).rfind("not an AWS region name", 0), 0u);
    EXPECT_NE(error("submit_emr_job", submit_args({{"appId", "app1/../../x"}})).find("application id"), std::string::npos);
    EXPECT_NE(error("poll_emr_job", poll_args("jr1?x=1")).find("job run id"), std::string::npos);
    // Without the id the environment pair is incomplete, so the lookup turns to the credentials
    // file, which does not exist in the fresh HOME.
    env.set("AWS_ACCESS_KEY_ID", std::nullopt);
    EXPECT_EQ(error("submit_emr_job", submit_args()).rfind("no AWS credentials in env, and shared credentials file at ", 0), 0u);
    EXPECT_EQ(fake.request_count(), 0);
}

}  // namespace
}  // namespace varnoth::testing
