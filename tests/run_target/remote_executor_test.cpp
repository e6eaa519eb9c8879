// The remote executor commands through the dispatcher against a loopback executor speaking
// protocol version 1.
#include "compute_fixture.hpp"
#include "fakes/remote_compute_fakes.hpp"
#include "run_target/remote_executor.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::testing {
namespace {

// Submits runs to a loopback executor and polls them, checking the request that arrives as well as
// the answer the command builds. base_input and poll_input supply a working input, and each test
// overrides the members it is about. Replies are set on the fake before the call, and its recorded
// requests show the target, body and authorization used. The bearer token can come from the input
// or from an environment variable, so tests that care about it set both sides.
class RemoteExecutorTest : public ComputeTest {
protected:
    Json submit(const Json& input) const { return ok("submit_customer_executor_run", {{"input", input}}); }
    std::string submit_error(const Json& input) const {
        return error("submit_customer_executor_run", {{"input", input}});
    }
    // The three slashes at the end of baseUrl make the submits that use it also depend on join_url
    // removing them.
    Json base_input(const Json& extra = Json::object()) const {
        Json input = {{"baseUrl", fake.base_url() + "///"}, {"kind", "customer_python"}, {"inlineCode", "print(1)"}};
        input.update(extra);
        return input;
    }
    // The job id holds a space and a slash, so it has to be encoded before it can stand in a
    // query.
    Json poll_input(const Json& extra = Json::object()) const {
        Json input = {{"baseUrl", fake.base_url()}, {"jobId", "job 7/a"}};
        input.update(extra);
        return input;
    }
    fakes::ExecutorFake fake;
};

TEST(JoinUrl, TrailingSlashesAndPaths) {
    EXPECT_EQ(run_target::join_url("http://h:1///", run_target::default_submit_path()), "http://h:1/varnoth/v1/customer-run");
    EXPECT_EQ(run_target::join_url("http://h", "run"), "http://h/run");
    // An empty path still leaves the base with one slash at its end.
    EXPECT_EQ(run_target::join_url("http://h/", ""), "http://h/");
    EXPECT_EQ(run_target::default_poll_path(), "/varnoth/v1/customer-run/status");
}

TEST_F(RemoteExecutorTest, SyncReplyWithTheRunRequestAtTheJoinedUrl) {
    fake.answer_submit({200, R"({"ok":true,"stdout":"out","stderr":"err","warnings":["a",3,"b"]})"});
    // A submitUrl of spaces counts as absent, so the base URL and the default path are used.
    Json outcome = submit(base_input({{"submitUrl", "  "}}));
    // The number 3 is dropped from warnings because it is not text, while rawStatus keeps the
    // reply as it came.
    EXPECT_EQ(outcome, Json::parse(R"({"mode":"sync","ok":true,"stdout":"out","stderr":"err","warnings":["a","b"],)"
                                   R"("jobId":null,"statusUrl":null,)"
                                   R"("rawStatus":{"ok":true,"stdout":"out","stderr":"err","warnings":["a",3,"b"]}})"));
    auto sent = fake.requests().at(0);
    EXPECT_EQ(sent.target, "/varnoth/v1/customer-run");
    // Compared as text: the version comes first, and an absent script URI is sent as null, not
    // left out.
    EXPECT_EQ(sent.body, R"j({"varnoth_version":1,"kind":"customer_python","inline_code":"print(1)","script_uri":null})j");
    EXPECT_EQ(sent.authorization, std::nullopt);

    // A usable submitUrl replaces base and path; a job_id that is not text is a sync reply.
    fake.answer_submit({200, R"({"job_id":5})"});
    Json numbered = submit(base_input({{"submitUrl", fake.base_url() + "/custom"}, {"submitPath", "ignored"}}));
    EXPECT_EQ(fake.requests().at(1).target, "/custom");
    EXPECT_EQ(numbered["mode"], "sync");
    // The reply says nothing about success, and a sync reply without "ok" counts as failed.
    EXPECT_EQ(numbered["ok"], false);
}

TEST_F(RemoteExecutorTest, AsyncReplyNamesTheJob) {
    fake.answer_submit({200, R"({"job_id":"j-1"})"});
    // Accepting the job is enough for ok to be true, although the reply has no such member. The
    // output members fall back to empty text.
    EXPECT_EQ(submit(base_input({{"submitPath", "run"}})),
              Json::parse(R"({"mode":"async","ok":true,"stdout":"","stderr":"","warnings":["Remote executor accepted )"
                          R"(job j-1. Poll your executor or wire poll_customer_executor_run."],"jobId":"j-1",)"
                          R"("statusUrl":null,"rawStatus":{"job_id":"j-1"}})"));
    EXPECT_EQ(fake.requests().at(0).target, "/run");
}

// An executor that echoes the credentials it got: no error text carries the token, also where
// the echo straddles the cut of a long body.
TEST_F(RemoteExecutorTest, AnAnswerEchoingTheTokenIsShownWithoutIt) {
    const std::string token = "exec-Token-3c9d1f";
    const std::string echo = "bad token Bearer " + token + " for you";
    // The token has 17 characters. Submit errors keep 800 characters of the body and poll errors
    // 400, so fillers of 790 and 390 leave room for just ten: "exec-Token". Cutting first and then
    // looking for the whole token would miss that piece.
    const struct {
        const char* what;
        int status;
        std::string body;
        bool poll;
    } cases[] = {
        {"a refused submit", 401, echo, false},
        {"a submit refusal cut inside the token", 500, std::string(790, '.') + token, false},
        {"a submit answer that is not JSON", 200, "<html>" + echo, false},
        {"a refused poll", 403, echo, true},
        {"a poll refusal cut inside the token", 502, std::string(390, '.') + token, true},
    };
    for (const auto& c : cases) {
        std::string message;
        if (c.poll) {
            fake.answer_poll({c.status, c.body});
            message = error("poll_customer_executor_run", {{"input", poll_input({{"bearerToken", token}})}});
        } else {
            fake.answer_submit({c.status, c.body});
            message = submit_error(base_input({{"bearerToken", token}}));
        }
        // Looks for the first eight characters, "exec-Tok", so a token cut short is found as well.
        EXPECT_EQ(message.find(token.substr(0, 8)), std::string::npos) << c.what << ": " << message;
    }
}

TEST_F(RemoteExecutorTest, TokenPrecedenceOnSubmitAndPoll) {
    fake.require_bearer("from-env");
    env.set("ZOLAN_CUSTOMER_EXECUTOR_BEARER", "from-env");
    // A token of spaces in the input counts as absent, so the variable is used.
    submit(base_input({{"bearerToken", "  "}}));
    EXPECT_EQ(fake.requests().back().authorization, "Bearer from-env");
    // A usable token in the input wins over the variable even when it is the wrong one: the
    // request goes out with it and is refused.
    EXPECT_NE(submit_error(base_input({{"bearerToken", "arg-token"}})).find("customer executor HTTP 401"), std::string::npos);
    EXPECT_EQ(fake.requests().back().authorization, "Bearer arg-token");

    // Blank everywhere: the submit sends no header, the poll still sends the blank variable.
    env.set("ZOLAN_CUSTOMER_EXECUTOR_BEARER", " ");
    // A second executor is needed because the first one now insists on a token.
    fakes::ExecutorFake open;
    ok("submit_customer_executor_run", {{"input", {{"baseUrl", open.base_url()}, {"kind", "k"}, {"inlineCode", ""}}}});
    EXPECT_EQ(open.requests().back().authorization, std::nullopt);
    ok("poll_customer_executor_run", {{"input", {{"baseUrl", open.base_url()}, {"jobId", "j"}}}});
    EXPECT_EQ(open.requests().back().authorization, "Bearer");  // "Bearer  " as sent, trimmed on receipt
}

TEST_F(RemoteExecutorTest, ErrorsCutBodiesByCharacters) {
    std::string long_body;
    // Each of these characters takes two bytes in UTF-8, so a cut counted in bytes would give a
    // different length from one counted in characters.
    for (int i = 0; i < 1000; ++i) long_body += "\xc3\xa9";
    fake.answer_submit({500, long_body});
    std::string expected_cut;
    for (int i = 0; i < 800; ++i) expected_cut += "\xc3\xa9";
    EXPECT_EQ(submit_error(base_input()), "customer executor HTTP 500: " + expected_cut);
    fake.answer_submit({200, "not json"});
    std::string invalid = submit_error(base_input());
    EXPECT_EQ(invalid.rfind("invalid JSON from executor: ", 0), 0u);
    // The submit error repeats the body that could not be parsed.
    EXPECT_NE(invalid.find("; body=not json"), std::string::npos);

    fake.answer_poll({404, long_body});
    // substr counts bytes: 800 bytes are 400 two-byte characters, which is the shorter limit for
    // polls.
    EXPECT_EQ(error("poll_customer_executor_run", {{"input", poll_input()}}),
              "poll HTTP 404: " + expected_cut.substr(0, 800));
    fake.answer_poll({200, "<html>"});
    std::string poll_json = error("poll_customer_executor_run", {{"input", poll_input()}});
    EXPECT_EQ(poll_json.rfind("poll JSON: ", 0), 0u);
    // Unlike the submit, the poll leaves the unparsable body out of its message.
    EXPECT_EQ(poll_json.find("<html>"), std::string::npos);
}

TEST_F(RemoteExecutorTest, PollEncodesTheJobIdAndReadsStateOrStatus) {
    // A state that is present but null still hides status, so the result is UNKNOWN. Only when
    // state is missing, as in the second reply, is status read.
    fake.answer_poll({200, R"({"state":null,"status":"DONE"})"});
    EXPECT_EQ(ok("poll_customer_executor_run", {{"input", poll_input()}}),
              Json::parse(R"({"state":"UNKNOWN","stdout":null,"stderr":null,"error":null,)"
                          R"("raw":{"state":null,"status":"DONE"}})"));
    EXPECT_EQ(fake.requests().back().target, "/varnoth/v1/customer-run/status?job_id=job%207%2Fa");
    fake.answer_poll({200, R"({"status":"DONE","stdout":"o","error":"e"})"});
    Json polled = ok("poll_customer_executor_run", {{"input", poll_input()}});
    EXPECT_EQ(polled["state"], "DONE");
    EXPECT_EQ(polled["stdout"], "o");
    EXPECT_EQ(polled["error"], "e");
}

TEST_F(RemoteExecutorTest, RefusedUrlsAndInputsSendNothing) {
    // Plain http with a token is refused for a private address too, while the loopback fakes in
    // the other tests do get tokens over http. The message names the host without its port.
    EXPECT_EQ(submit_error(base_input({{"baseUrl", "http://10.1.2.3:8080"}, {"bearerToken", "secret"}})),
              "refusing to send the executor bearer token over plain http to 10.1.2.3; use an https URL");
    // A token from the variable is held to the same rule as one in the input.
    env.set("ZOLAN_CUSTOMER_EXECUTOR_BEARER", "secret");
    EXPECT_EQ(error("poll_customer_executor_run", {{"input", poll_input({{"baseUrl", "http://exec.example.com"}})}}),
              "refusing to send the executor bearer token over plain http to exec.example.com; use an https URL");
    EXPECT_NE(submit_error(base_input({{"submitUrl", "file:///etc/passwd"}})).find("unsupported URL scheme"),
              std::string::npos);
    // Built by hand, because base_input would fill in the baseUrl that has to be missing.
    EXPECT_EQ(submit_error(Json{{"kind", "k"}, {"inlineCode", ""}}),
              "invalid args `input` for command `submit_customer_executor_run`: missing field `baseUrl`");
    // An explicit null is not the same as leaving submitPath out: it is refused, and the message
    // names the member.
    EXPECT_NE(submit_error(base_input({{"submitPath", nullptr}})).find("submitPath"), std::string::npos);
    EXPECT_EQ(fake.request_count(), 0);
}

TEST_F(RemoteExecutorTest, ZeroSecondsIsClampedToAFiveSecondTimeOut) {
    fakes::SilentListener silent;
    // Zero does not mean waiting without end: the submit gives up and says that it timed out.
    std::string timed_out = submit_error(base_input({{"baseUrl", silent.base_url()}, {"timeoutSecs", 0}}));
    EXPECT_NE(timed_out.find("timed out"), std::string::npos) << timed_out;
}

}  // namespace
}  // namespace varnoth::testing
