// The notebook's Dataproc commands through the dispatcher against the jobs REST fake.
#include "common/crypto.hpp"
#include "compute_fixture.hpp"
#include "fakes/broken_body_server.hpp"
#include "fakes/dataproc_fake.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::testing {
namespace {

// Points the Dataproc root at a loopback fake and builds arguments that are valid by default, so
// each test states just what it changes. The roots must be applied again after the edit, because
// the base constructor has already installed its own set.
class DataprocNotebookTest : public ComputeTest {
protected:
    DataprocNotebookTest() {
        roots.dataproc = fake.root();
        use_roots();
    }
    // Keys in extra replace the defaults of the same name, and new keys such as scriptUri are
    // added.
    Json submit_args(const Json& extra = Json::object()) {
        Json args = {{"script", "print(2)"}, {"project", "proj-1"}, {"region", "europe-west1"},
                     {"cluster", "c1"},      {"gcpAccessToken", token}};
        args.update(extra);
        return args;
    }
    Json poll_args(const std::string& job = "job-0001") {
        return {{"jobId", job}, {"project", "proj-1"}, {"region", "europe-west1"}, {"gcpAccessToken", token}};
    }
    fakes::DataprocFake fake;
    // Must stay below the fake: members are initialized in declaration order, and this initializer
    // calls into it.
    std::string token = fake.issue_token();
};

TEST_F(DataprocNotebookTest, SubmitSendsTheJobWithTheBearerToken) {
    // A blank scriptUri counts as absent, so the script text travels inside the job as a base64
    // data URI.
    EXPECT_EQ(ok("submit_dataproc_job", submit_args({{"scriptUri", " "}})), "job-0001");
    auto sent = fake.job_requests().at(0);
    EXPECT_EQ(sent.target, "/v1/projects/proj-1/regions/europe-west1/jobs:submit");
    EXPECT_EQ(sent.authorization, "Bearer " + token);
    // Compared as raw text, so the order of the keys is checked along with their values.
    EXPECT_EQ(sent.body, R"({"job":{"placement":{"clusterName":"c1"},"pysparkJob":{"mainPythonFileUri":"data:text/plain;base64,)" +
                             crypto::base64_encode("print(2)") + R"("}}})");
    // The default script is still among the arguments here: a URI that is not blank wins over it,
    // and is trimmed before use.
    ok("submit_dataproc_job", submit_args({{"scriptUri", " gs://b/main.py "}}));
    EXPECT_EQ(Json::parse(fake.job_requests().at(1).body)["job"]["pysparkJob"]["mainPythonFileUri"], "gs://b/main.py");
}

TEST_F(DataprocNotebookTest, ErrorsWithReasonPhrasesAndAnUnknownToken) {
    // An empty token is not refused locally. The request goes out and the service's 401 comes back
    // with its reason phrase and body.
    EXPECT_EQ(error("poll_dataproc_job", {{"jobId", "j"}, {"project", "proj-1"}, {"region", "r"}, {"gcpAccessToken", ""}}),
              R"(Dataproc poll error 401 Unauthorized: {"error":{"code":401,"message":"Request had invalid authentication credentials.","status":"UNAUTHENTICATED"}})");
    EXPECT_EQ(fake.job_requests().back().authorization, "Bearer");  // "Bearer " as received, trailing blank trimmed
    // A success status is not enough: a missing reference, a missing jobId and a jobId that is a
    // number all count as no id. The 403 row shows that an error status is reported with its body
    // instead.
    const struct {
        int status;
        std::string body;
        std::string message;
    } cases[] = {
        {200, R"({"reference":{}})", "Dataproc did not return a jobId"},
        {200, R"({"reference":{"jobId":3}})", "Dataproc did not return a jobId"},
        {200, "{}", "Dataproc did not return a jobId"},
        {403, "no", "Dataproc submit error 403 Forbidden: no"},
    };
    for (const auto& c : cases) {
        fake.answer_submit({c.status, c.body});
        EXPECT_EQ(error("submit_dataproc_job", submit_args()), c.message) << c.body;
    }
}

// A refusal whose body breaks off is named by its status with an empty body; a success body that
// is not JSON or breaks off fails with the client's text.
TEST_F(DataprocNotebookTest, AnswersWhoseBodyBreaksOffOrIsNotJson) {
    // The third field of an answer makes the fake break off the body. The status decides what
    // follows: 403 and 500 are reported as service errors with nothing after the colon, while a
    // broken 200 is a failure to read the answer.
    const struct {
        bool submit;
        fakes::DataprocFake::Answer answer;
        std::string message;  // whole, or its start where it ends in "…"
    } cases[] = {
        {true, {403, "", true}, "Dataproc submit error 403 Forbidden: "},
        {false, {500, "", true}, "Dataproc poll error 500 Internal Server Error: "},
        {true, {200, "not json"}, "error decoding response body: expected ident at line 1 column 2"},
        {false, {200, ""}, "error decoding response body: EOF while parsing a value at line 1 column 0"},
        {true, {200, "", true}, "POST 127.0.0.1: reading the body of the 200 answer: …"},
        {false, {200, "", true}, "GET 127.0.0.1: reading the body of the 200 answer: …"},
    };
    for (const auto& c : cases) {
        c.submit ? fake.answer_submit(c.answer) : fake.answer_poll(c.answer);
        const std::string message =
            c.submit ? error("submit_dataproc_job", submit_args()) : error("poll_dataproc_job", poll_args());
        EXPECT_TRUE(fakes::message_matches(message, c.message)) << c.answer.status << ": " << message;
    }
    // No request was refused by the fake itself, so the errors above come from the prepared
    // answers.
    EXPECT_TRUE(fake.refusals().empty());
}

// Cancelled jobs, and those being cancelled, map to FAILED, while PENDING and SETUP_DONE already
// map to RUNNING. A state outside the table falls back to PENDING, and matching is case-sensitive:
// "done" becomes PENDING, not SUCCEEDED.
TEST_F(DataprocNotebookTest, PollMapsStatesAndCarriesDriverOutputAndDetails) {
    const struct {
        const char* state;
        const char* mapped;
    } states[] = {{"DONE", "SUCCEEDED"},   {"ERROR", "FAILED"},        {"CANCEL_PENDING", "FAILED"},
                  {"CANCELLED", "FAILED"}, {"SETUP_DONE", "RUNNING"},  {"PENDING", "RUNNING"},
                  {"QUEUED", "PENDING"},   {"done", "PENDING"}};
    for (const auto& s : states) {
        fake.answer_poll({200, Json{{"status", {{"state", s.state}}}}.dump()});
        EXPECT_EQ(ok("poll_dataproc_job", poll_args())["state"], s.mapped) << s.state;
    }
    fake.answer_poll({200, R"({"status":{"state":"ERROR","details":"boom"},"driverOutputResourceUri":"gs://out/x"})"});
    EXPECT_EQ(ok("poll_dataproc_job", poll_args()),
              Json::parse(R"({"job_id":"job-0001","state":"FAILED","log_uri":"gs://out/x","error":"boom"})"));
    // An answer without a status is not an error: the state falls back to PENDING and the optional
    // fields become null. The job id comes from the arguments, since this body holds none.
    fake.answer_poll({200, "{}"});
    EXPECT_EQ(ok("poll_dataproc_job", poll_args()),
              Json::parse(R"({"job_id":"job-0001","state":"PENDING","log_uri":null,"error":null})"));
}

TEST_F(DataprocNotebookTest, IdsOutsideTheServiceCharactersSendNothing) {
    // Compared with a baseline, so the test does not depend on what the fake counted during
    // set-up.
    int before = fake.request_count();
    // These values are placed in the URL path, where a slash, dots or a question mark would change
    // which resource is addressed. Each message has to name the offending argument.
    EXPECT_NE(error("submit_dataproc_job", submit_args({{"project", "p/../../x"}})).find("Dataproc project"), std::string::npos);
    EXPECT_NE(error("submit_dataproc_job", submit_args({{"region", "r?alt=1"}})).find("Dataproc region"), std::string::npos);
    EXPECT_NE(error("poll_dataproc_job", poll_args("job 1/cancel")).find("Dataproc job id"), std::string::npos);
    EXPECT_EQ(fake.request_count(), before);
    // Empty values hold no foreign character: they are sent as they are.
    ok("submit_dataproc_job", submit_args({{"cluster", ""}}));
}

}  // namespace
}  // namespace varnoth::testing
