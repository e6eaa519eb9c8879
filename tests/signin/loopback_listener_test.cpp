// The redirect listener with real sockets: the port setting, the query rules, what it ignores or
// refuses, the error page, and the port coming free after a time-out.
#include "common/http_client.hpp"
#include "identity/oidc/loopback_listener.hpp"
#include "scoped_env.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

namespace varnoth::oidc {
namespace {

using testing::ScopedEnv;

TEST(LoopbackPort, ReadFromTheEnvironment) {
    // Unset or malformed values give 53117. A leading plus is accepted, but spaces, signs without
    // digits and trailing letters are not, and 65536 is one more than a 16-bit port can hold. 0 is
    // a valid setting and is kept.
    const std::pair<std::optional<std::string>, std::uint16_t> cases[] = {
        {std::nullopt, 53117}, {"+8080", 8080}, {"8080", 8080}, {"-1", 53117}, {"65536", 53117},
        {"80 ", 53117},        {" 80", 53117},  {"", 53117},    {"+", 53117},  {"80a", 53117}, {"0", 0},
    };
    for (const auto& [value, port] : cases) {
        // Declared inside the loop so that each row's value is undone before the next one is set.
        ScopedEnv env;
        env.set(kLoopbackPortVariable, value);
        EXPECT_EQ(loopback_port_from_env(), port) << value.value_or("<unset>");
    }
}

TEST(RedirectQuery, DecodingAndPrecedence) {
    struct Case {
        const char* target;
        const char* code;   // expected, or nullptr when the outcome is an error
        const char* state;
        const char* error;  // expected message
    };
    // The path plays no part here, and neither does the order of parameters. In values %2F becomes
    // a slash, while a plus and the broken escape %ZZ stay as written; names are not decoded, so
    // co%64e is not code. The last of two codes wins, and an error wins over a code.
    const Case cases[] = {
        {"/callback?code=abc&state=xyz", "abc", "xyz", nullptr},
        {"/elsewhere?state=xyz&code=abc", "abc", "xyz", nullptr},
        {"/callback?code=a%2Fb&state=s", "a/b", "s", nullptr},
        {"/callback?code=a+b&state=s", "a+b", "s", nullptr},
        {"/callback?code=%ZZ&state=s", "%ZZ", "s", nullptr},
        {"/callback?code=%FF&state=s", "", "s", nullptr},
        {"/callback?code=1&code=2&state=s", "2", "s", nullptr},
        {"/callback?code=&state=", "", "", nullptr},
        {"/callback?error=access_denied&code=x&state=y", nullptr, nullptr, "IdP returned error 'access_denied': "},
        {"/callback?error=e&error_description=no%20way", nullptr, nullptr, "IdP returned error 'e': no way"},
        {"/callback", nullptr, nullptr, "OIDC redirect missing 'code' parameter"},
        {"/callback?co%64e=x&state=s", nullptr, nullptr, "OIDC redirect missing 'code' parameter"},
        {"/callback?code=x&flag", nullptr, nullptr, "OIDC redirect missing 'state' parameter"},
    };
    for (const auto& c : cases) {
        try {
            // Refusals arrive as an Error, so each row ends either in the checks below or in the
            // catch.
            auto r = redirect_outcome(parse_redirect_query(c.target));
            // Must stop the test here: comparing a string with a null expected code would be
            // undefined behaviour.
            ASSERT_TRUE(c.code) << c.target << " should fail";
            EXPECT_EQ(r.code, c.code) << c.target;
            EXPECT_EQ(r.state, c.state) << c.target;
        } catch (const Error& e) {
            ASSERT_TRUE(c.error) << c.target << ": " << e.what();
            EXPECT_EQ(std::string(e.what()), c.error) << c.target;
        }
    }
}

// Sends one request to the listener and hands back the response whatever its status, since the
// tests look at 400 and 404 answers too. The time-out keeps a listener that never answers from
// hanging the test.
http::Response get(std::uint16_t port, const std::string& target, const std::string& method = "GET") {
    http::Request r;
    r.method = method;
    r.url = "http://127.0.0.1:" + std::to_string(port) + target;
    r.timeout = std::chrono::seconds(10);
    return http::send(r);
}

class ListenerTest : public ::testing::Test {
protected:
    // Port 0 lets the system pick a free port, so tests do not collide with each other or with a
    // running program. The real number has to be read from port() after bind.
    void SetUp() override { env.set(kLoopbackPortVariable, "0"); }
    ScopedEnv env;
};

TEST_F(ListenerTest, IgnoresOtherRequestsAndTakesTheRightOne) {
    auto listener = LoopbackListener::bind("good-state");
    const auto port = listener.port();
    EXPECT_NE(port, 0);
    EXPECT_EQ(listener.redirect_uri(), "http://127.0.0.1:" + std::to_string(port) + "/callback");
    // The wait blocks, so it runs on its own thread while this one plays the browser. The future
    // is declared after the listener and so destroyed first, which joins the thread before the
    // listener it refers to goes away.
    auto waiting = std::async(std::launch::async, [&] { return listener.wait(std::chrono::seconds(20)); });

    // Not taken: another path, another method, a foreign Host, a wrong or missing state.
    EXPECT_EQ(get(port, "/favicon.ico?code=c&state=good-state").status, 404);
    // Path, code and state are the right ones here, so only the method can be the reason for the
    // refusal.
    EXPECT_NE(get(port, "/callback?code=c&state=good-state", "POST").status, 200);
    EXPECT_NE(get(port, "/callback?code=c&state=good-state", "HEAD").status, 200);
    {
        http::Request rebound;
        rebound.url = "http://127.0.0.1:" + std::to_string(port) + "/callback?code=c&state=good-state";
        rebound.headers.push_back({"Host", "evil.example:" + std::to_string(port)});
        EXPECT_EQ(http::send(rebound).status, 400);
    }
    auto wrong = get(port, "/callback?code=forged&state=other");
    EXPECT_EQ(wrong.status, 400);
    EXPECT_NE(wrong.body.find("does not belong"), std::string::npos);
    EXPECT_EQ(get(port, "/callback?code=forged").status, 400);
    // None of the requests above may have ended the wait, neither with a result nor with an error.
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);

    auto good = get(port, "/callback?code=the%2Fcode&state=good-state");
    EXPECT_EQ(good.status, 200);
    EXPECT_EQ(good.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(good.body.find("You are signed in"), std::string::npos);
    auto captured = waiting.get();
    // The code arrives decoded: %2F in the redirect is a slash here.
    EXPECT_EQ(captured.code, "the/code");
    EXPECT_EQ(captured.state, "good-state");
}

TEST_F(ListenerTest, ErrorRedirectShowsAnErrorPageAndFails) {
    auto listener = LoopbackListener::bind("s1");
    auto waiting = std::async(std::launch::async, [&] { return listener.wait(std::chrono::seconds(20)); });
    // The state matches, so this redirect belongs to the sign-in and ends the wait, unlike a
    // redirect with a foreign state.
    auto page = get(listener.port(), "/callback?error=access_denied&error_description=User%20cancelled&state=s1");
    EXPECT_EQ(page.status, 400);
    EXPECT_NE(page.body.find("Sign-in failed"), std::string::npos);
    EXPECT_EQ(page.body.find("You are signed in"), std::string::npos);
    try {
        // The Error thrown by wait() on the other thread is stored in the future and thrown again
        // here.
        waiting.get();
        FAIL() << "an error redirect must fail the wait";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "IdP returned error 'access_denied': User cancelled");
    }
}

TEST_F(ListenerTest, TimeOutFreesThePort) {
    std::uint16_t port = 0;
    {
        auto listener = LoopbackListener::bind("s");
        port = listener.port();
        try {
            // Nothing is sent, so the wait can run on this thread; it ends by itself after 100 ms.
            listener.wait(std::chrono::milliseconds(100));
            FAIL() << "no redirect came";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "OIDC sign-in timed out — no redirect received");
        }
        // Still in scope, but the port is already free for the next sign-in.
        env.set(kLoopbackPortVariable, std::to_string(port));
        // The first listener has not been destroyed yet, so binding the same port shows that the
        // timed-out wait released it, not the destructor.
        auto next = LoopbackListener::bind("t");
        EXPECT_EQ(next.port(), port);
    }
}

TEST_F(ListenerTest, BusyPortIsReportedWithTheVariable) {
    // Holds a port with a plain socket. sin_port stays 0 from the initialiser, so the system
    // chooses a free one, and getsockname then tells which.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The socket must listen, not just be bound: on Linux two sockets with SO_REUSEADDR can share
    // a port as long as neither is listening.
    ASSERT_EQ(::listen(fd, 1), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    const std::string port = std::to_string(ntohs(addr.sin_port));
    env.set(kLoopbackPortVariable, port);
    try {
        LoopbackListener::bind("s");
        ADD_FAILURE() << "the port is taken";
    } catch (const Error& e) {
        const std::string message = e.what();
        // The message must start with this text and the port number; what follows the colon is
        // left open.
        EXPECT_EQ(message.rfind("failed to bind loopback listener on 127.0.0.1:" + port + ": ", 0), 0u) << message;
        // The message must also tell the user which variable to set to get another port.
        EXPECT_NE(message.find("set VARNOTH_LOOPBACK_PORT=<other-port>"), std::string::npos) << message;
    }
    ::close(fd);
}

}  // namespace
}  // namespace varnoth::oidc
