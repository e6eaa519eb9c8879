// The redirect listener against local clients of the test's own that never finish, swell or
// stall their requests: each is refused and closed, and the browser's redirect is still taken.
#include "common/http_client.hpp"
#include "identity/oidc/loopback_listener.hpp"
#include "scoped_env.hpp"
#include "support/raw_http.hpp"

#include <gtest/gtest.h>

#include <future>

namespace varnoth::oidc {
namespace {

class HostileListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        env_.set(kLoopbackPortVariable, "0");
        listener_.emplace(LoopbackListener::bind("s1"));
        waiting_ = std::async(std::launch::async, [this] { return listener_->wait(std::chrono::seconds(60)); });
    }
    // The browser's redirect: answered, and its code reaches the sign-in.
    void expect_redirect_taken() {
        http::Request redirect;
        redirect.url = "http://127.0.0.1:" + std::to_string(listener_->port()) + "/callback?code=c1&state=s1";
        redirect.timeout = std::chrono::seconds(20);
        EXPECT_EQ(http::send(redirect).status, 200);
        ASSERT_EQ(waiting_.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        EXPECT_EQ(waiting_.get().code, "c1");
    }

    varnoth::testing::ScopedEnv env_;
    std::optional<LoopbackListener> listener_;
    std::future<CapturedRedirect> waiting_;
};

TEST_F(HostileListenerTest, EndlessOrSwollenRequestsAreRefusedAndClosedWithoutBeingRead) {
    const std::string big = "Host: 127.0.0.1\r\nContent-Length: 5368709120\r\n\r\n";
    const varnoth::testing::EndlessRequest requests[] = {
        {"request line without an end", "GET /callback?code=", 414},
        {"headers without an end", "GET /callback?code=x&state=s1 HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: ", 431},
        {"5 GB body to a POST", "POST /callback?code=x&state=s1 HTTP/1.1\r\n" + big, 400},
        {"5 GB body to the redirect itself", "GET /callback?code=x&state=s1 HTTP/1.1\r\n" + big, 413},
    };
    varnoth::testing::expect_refused_unread(listener_->port(), requests);
    expect_redirect_taken();
}

// More of them than the listener keeps open, too.
TEST_F(HostileListenerTest, SlowAndIdleConnectionsDoNotHoldOffTheRedirect) {
    varnoth::testing::StallingClients stalling(listener_->port(), 240, 40, "GET /callback?code=");
    expect_redirect_taken();
}

}  // namespace
}  // namespace varnoth::oidc
