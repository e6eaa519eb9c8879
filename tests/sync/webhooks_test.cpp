// Alert webhooks against a loopback HTTPS fake trusted through the test's own CA.
#include "fakes/broken_body_server.hpp"
#include "fakes/fake_http_server.hpp"
#include "fakes/tunnel_proxy_fake.hpp"
#include "memory/temp_dir.hpp"
#include "sync/alert_webhooks.hpp"
#include "sync/sync_fixture.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace varnoth::testing {
namespace {

// Runs alert webhook dispatches over real HTTPS against a local server whose certificate authority
// is generated for each test and handed to the dispatcher as its CA file. A request path picks the
// answer: its first segment is the status to return, while /slow holds its answer back. The
// handler records request bodies under the mutex, so tests can compare what arrived with the sent
// count and error texts in the outcome. TearDown must set the flag and notify before the members
// are destroyed, because a slow handler may still be waiting on them.
class Webhooks : public SyncTest {
protected:
    void SetUp() override {
        SyncTest::SetUp();
        certs_ = fakes::make_test_certificates(certs_dir_.path());
        server_ = std::make_unique<fakes::FakeHttpServer>(certs_);
        auto& s = server_->server();
        // The leading digits become the status: /404/secret-token answers 404. A path without
        // them, such as /slow, does not match here.
        s.Post(R"(/(\d+)/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(mutex_);
                bodies_.push_back(req.body);
            }
            res.status = std::stoi(req.matches[1].str());
            // The target differs from this server, so a followed redirect would surface as another
            // error than "HTTP 302 Found".
            if (res.status == 302) res.set_header("Location", "http://127.0.0.1:1/elsewhere");
        });
        // Answers only once the test is over, so it outlasts any time-out the test gives it.
        s.Post("/slow", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(mutex_);
            // The predicate makes a release that came before the wait count too, and ignores
            // spurious wake-ups; the 60 seconds bound the wait if no release comes.
            slow_released_.wait_for(lock, std::chrono::seconds(60), [&] { return test_over_; });
            res.status = 200;
        });
        server_->start();
    }
    void TearDown() override {
        {
            // Set under the mutex: otherwise the handler could test the flag, miss the
            // notification and then sleep on.
            std::lock_guard lock(mutex_);
            test_over_ = true;
        }
        slow_released_.notify_all();
        SyncTest::TearDown();
    }
    sync::WebhookDispatchOutcome send(std::vector<std::string> urls, std::chrono::milliseconds timeout =
                                                                         std::chrono::milliseconds(5000)) {
        return sync::dispatch_alert_webhooks({std::move(urls), "Zolan DataOps alert", "rule fired"},
                                             {timeout, certs_.ca_file.string()});
    }
    std::string url(const std::string& path) { return server_->base_url() + path; }

    TempDir certs_dir_;
    fakes::TestCertificates certs_;
    std::mutex mutex_;
    std::vector<std::string> bodies_;
    std::condition_variable slow_released_;
    bool test_over_ = false;
    // Last, so it stops first: the slow handler, released in TearDown, may still be waking on
    // the condition variable and mutex above.
    std::unique_ptr<fakes::FakeHttpServer> server_;
};

TEST_F(Webhooks, DeliveriesCountAndFailuresNameOnlyTheHost) {
    const std::string host = server_->base_url();
    ::testing::internal::CaptureStderr();
    // Seven entries: 204 and 200 are the two deliveries, four become errors in input order, and
    // the blank one is dropped silently. Padding around a URL is trimmed, and an upper-case scheme
    // is accepted.
    auto outcome = send({url("/204/a"), "  " + url("/404/secret-token?key=abc") + "  ", "http://example.com/hook/x",
                         "   ", "HTTPS" + url("/200/b").substr(5), url("/302/c"), url("/503/d")});
    const std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(outcome.sent, 2u);
    EXPECT_EQ(outcome.errors, (std::vector<std::string>{host + " -> HTTP 404 Not Found",
                                                       "skip non-https URL: http://example.com",
                                                       host + " -> HTTP 302 Found",
                                                       host + " -> HTTP 503 Service Unavailable"}));
    for (const std::string& e : outcome.errors) EXPECT_EQ(e.find("secret"), std::string::npos) << e;
    EXPECT_EQ(logged.find("secret-token"), std::string::npos);
    EXPECT_EQ(bodies_.size(), 5u);  // the redirect was not followed
    EXPECT_EQ(bodies_[0], R"({"source":"varnoth.dataops","title":"Zolan DataOps alert","body":"rule fired"})");
}

TEST_F(Webhooks, ChatHostAnywhereInTheUrlGetsTheChatShape) {
    // The match is on the whole URL, here in its path, and is case-sensitive: the upper-case
    // spelling gets the general shape. With title and body empty, only the asterisks and the
    // newline are left of the text.
    auto outcome = sync::dispatch_alert_webhooks({{url("/200/hooks.slack.com/x"), url("/200/HOOKS.SLACK.COM/x")}, "", ""},
                                                 {std::chrono::milliseconds(5000), certs_.ca_file.string()});
    EXPECT_EQ(outcome.sent, 2u);
    ASSERT_EQ(bodies_.size(), 2u);
    EXPECT_EQ(bodies_[0], "{\"text\":\"**\\n\"}");
    EXPECT_EQ(bodies_[1], R"({"source":"varnoth.dataops","title":"","body":""})");
}

TEST_F(Webhooks, ASlowTargetIsCutAtTheTimeOutAndTheNextIsServed) {
    // The time-out is far above what a loopback HTTPS request takes, even on a loaded machine.
    auto outcome = send({url("/slow"), url("/200/after")}, std::chrono::milliseconds(5000));
    EXPECT_EQ(outcome.sent, 1u);
    ASSERT_EQ(outcome.errors.size(), 1u);
    EXPECT_NE(outcome.errors[0].find("timed out"), std::string::npos) << outcome.errors[0];
    // A failed connection is reported under scheme, host and port, without the path; rfind from
    // position 0 tests for a prefix.
    auto refused = send({"https://127.0.0.1:1/x"});
    ASSERT_EQ(refused.errors.size(), 1u);
    EXPECT_EQ(refused.errors[0].rfind("https://127.0.0.1:1 -> ", 0), 0u) << refused.errors[0];
}

// Only the status counts: an answer whose body breaks off or stalls after its status is what that
// status says. Behind a proxy whose tunnel closes before the answer, the proxy's "200 Connection
// established" is no delivery.
TEST_F(Webhooks, OnlyTheServersStatusCounts) {
    // Shares the fixture's certificates, so the CA file that send passes covers this server too.
    fakes::BrokenBodyServer broken(certs_);
    const std::string host = broken.base_url();
    auto outcome = send({broken.url("/cut"), broken.url("/stall"), broken.url("/cut?status=404")});
    EXPECT_EQ(outcome.sent, 2u);
    EXPECT_EQ(outcome.errors, (std::vector<std::string>{host + " -> HTTP 404 Not Found"}));

    fakes::TunnelProxyFake proxy;
    // Created after the first dispatch, so only the one below goes through the proxy.
    fakes::ProxyEnvironment environment(proxy.url());
    outcome = send({broken.url("/cut")});
    EXPECT_EQ(outcome.sent, 0u);
    ASSERT_EQ(outcome.errors.size(), 1u);
    EXPECT_TRUE(outcome.errors[0].starts_with(host + " -> POST localhost: ")) << outcome.errors[0];
    EXPECT_EQ(outcome.errors[0].find("body"), std::string::npos) << outcome.errors[0];
    // Shows that the request did reach the proxy, and that the failed delivery opened no second
    // tunnel.
    EXPECT_EQ(proxy.tunnels().size(), 1u);
}

TEST_F(Webhooks, TheCommandChecksItsInputAndNeedsNoKnowledgeBase) {
    without_knowledge_base([&] {
        // Blank URLs count neither as sent nor as errors.
        EXPECT_EQ(ok("dispatch_dataops_alert_webhooks", {{"input", {{"urls", {"", " "}}, {"title", "t"}, {"body", "b"}}}}),
                  Json::parse(R"({"sent":0,"errors":[]})"));
        EXPECT_EQ(error("dispatch_dataops_alert_webhooks", {{"input", {{"urls", {1}}, {"title", "t"}, {"body", "b"}}}}),
                  "invalid args `input` for command `dispatch_dataops_alert_webhooks`: invalid type: integer `1`, "
                  "expected a string");
        EXPECT_EQ(error("dispatch_dataops_alert_webhooks", {{"input", {{"urls", Json::array()}, {"title", "t"}}}}),
                  "invalid args `input` for command `dispatch_dataops_alert_webhooks`: missing field `body`");
    });
    // Credentials, path, query and fragment are dropped; the port stays.
    EXPECT_EQ(sync::redact_url("https://user:pw@h.example:8443/path?q=1#f"), "https://h.example:8443");
}

}  // namespace
}  // namespace varnoth::testing
