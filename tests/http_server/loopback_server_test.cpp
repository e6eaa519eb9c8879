// The bounded loopback server against clients of the test's own: heads and bodies past their
// limits, connections that stall, a full house, a stream quieter than the idle time-out.
#include "http_server/loopback_server.hpp"
#include "http_server/media_type.hpp"
#include "support/raw_http.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace varnoth::http_server {
namespace {

using namespace std::chrono_literals;
using testing::RawConnection;
using testing::status_of;

Limits small_limits() {
    Limits limits;
    limits.head_bytes = 8 * 1024;
    limits.body_bytes = 16 * 1024;
    return limits;
}

// Echoes the body's size; refuses (before the body) any request carrying "X-Refuse".
class ServerTest : public ::testing::Test {
protected:
    void start(Limits limits = small_limits()) {
        server_ = std::make_unique<LoopbackServer>(
            limits,
            [](const Request& head) -> std::optional<Response> {
                if (head.header("x-refuse")) return Response::text(401, "no");
                return std::nullopt;
            },
            [](const Request& request) {
                if (request.path == "/throw") throw std::runtime_error("broken handler");
                return Response::text(200, request.method + " " + request.target + " " + std::to_string(request.body.size()));
            });
        server_->start(0);
    }
    void TearDown() override {
        if (server_) server_->stop();
    }

    // One whole exchange on a fresh connection that asks to be closed after it.
    std::string exchange(const std::string& request) {
        RawConnection c(server_->port());
        c.send(request);
        return c.read();
    }
    std::string ok_request() { return "GET /ok?a=%41+b HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"; }

    std::unique_ptr<LoopbackServer> server_;
};

TEST_F(ServerTest, RequestsPastTheirLimitsAreRefusedAndTheirConnectionsClosed) {
    start();
    const testing::EndlessRequest requests[] = {
        {"endless request line", "GET /ok?", 414},
        {"endless header", "GET /ok HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: ", 431},
        {"declared body past the cap", "POST /ok HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5368709120\r\n\r\n", 413},
        {"refused before its body", "POST /ok HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Refuse: 1\r\nContent-Length: 5368709120\r\n\r\n",
         401},
        {"undeclared body past the cap",
         "POST /ok HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n40000000\r\n", 0},
    };
    testing::expect_refused_unread(server_->port(), requests);
    // Within the limits, and the server still answers.
    EXPECT_EQ(exchange("GET /ok?" + std::string(4000, 'q') + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
                  .find("HTTP/1.1 200"),
              0u);
    const std::string body(16 * 1024, 'b');
    const std::string answer =
        exchange("POST /ok HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: 16384\r\n\r\n" + body);
    EXPECT_NE(answer.find("POST /ok 16384"), std::string::npos) << answer;
    EXPECT_NE(exchange(ok_request()).find("GET /ok?a=%41+b 0"), std::string::npos) << "the target is passed as sent";
    EXPECT_EQ(status_of(exchange("GET /throw HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")), 500);
}

TEST_F(ServerTest, IdleAndSlowConnectionsAreEndedWhileOthersAreAnswered) {
    Limits limits = small_limits();
    limits.idle = 1s;
    limits.request_time = 2s;
    start(limits);
    RawConnection idle(server_->port());
    RawConnection slow(server_->port());
    slow.send("GET /ok?");
    std::atomic<bool> trickling{true};
    std::thread trickler([&] {
        while (trickling && slow.send("a")) std::this_thread::sleep_for(200ms);
    });
    EXPECT_NE(exchange(ok_request()).find("HTTP/1.1 200"), std::string::npos);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(idle.closed_by_server(10s));
    EXPECT_TRUE(slow.closed_by_server(10s)) << "a byte every 200 ms kept the connection";
    trickling = false;
    trickler.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 8s);
    EXPECT_NE(exchange(ok_request()).find("HTTP/1.1 200"), std::string::npos);
}

// Every local client has the same address, so none can be held to a share: at the cap the place
// of the connection that has waited longest without a request goes to the newcomer, and only
// requests under way turn it away.
TEST_F(ServerTest, AtTheCapIdleConnectionsGiveWayAndRequestsUnderWayDoNot) {
    Limits limits = small_limits();
    limits.connections = 3;
    start(limits);
    auto wait_for = [&](auto done) {
        for (int i = 0; i < 200 && !done(); ++i) std::this_thread::sleep_for(10ms);
    };
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 3; ++i) idle.push_back(std::make_unique<RawConnection>(server_->port()));
    wait_for([&] { return server_->connections() == 3; });
    EXPECT_EQ(status_of(exchange(ok_request())), 200) << "idle connections held every place";
    EXPECT_TRUE(idle.front()->closed_by_server(2s)) << "the longest idle gave way";
    EXPECT_FALSE(idle.back()->closed_by_server(200ms));
    idle.clear();
    wait_for([&] { return server_->connections() == 0; });

    std::vector<std::unique_ptr<RawConnection>> sending;
    for (int i = 0; i < 3; ++i) {
        sending.push_back(std::make_unique<RawConnection>(server_->port()));
        sending.back()->send("POST /ok HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\nbody");
    }
    wait_for([&] { return server_->connections() == 3; });
    std::this_thread::sleep_for(100ms);  // their heads are read
    const std::string turned_away = exchange(ok_request());
    EXPECT_EQ(status_of(turned_away), 503) << turned_away;
    sending.pop_back();
    wait_for([&] { return server_->connections() < 3; });
    EXPECT_EQ(status_of(exchange(ok_request())), 200);
}

TEST(LoopbackServer, AStreamQuieterThanTheIdleTimeOutKeepsItsConnection) {
    Limits limits;
    limits.idle = 1s;
    LoopbackServer server(
        limits, [](const Request&) { return std::nullopt; },
        [](const Request&) {
            auto stream = std::make_shared<Stream>();
            stream->longest_gap = 1500ms;
            stream->next = [n = 0]() mutable -> std::optional<std::string> {
                if (n == 2) return std::nullopt;
                if (n++ > 0) std::this_thread::sleep_for(1500ms);
                return "piece " + std::to_string(n) + "\n";
            };
            Response r;
            r.content_type = "text/event-stream";
            r.stream = stream;
            return r;
        });
    server.start(0);
    RawConnection client(server.port());
    client.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    std::string got;
    for (int i = 0; i < 10 && got.find("\r\n0\r\n\r\n") == std::string::npos; ++i) got += client.read(1s);
    EXPECT_NE(got.find("piece 2"), std::string::npos) << got;
    EXPECT_NE(got.find("\r\n0\r\n\r\n"), std::string::npos) << "the stream did not end cleanly: " << got;
    server.stop();
}

TEST(MediaType, NamesOnlyTheTypeItself) {
    EXPECT_TRUE(media_type_is("application/json", "application/json"));
    EXPECT_TRUE(media_type_is(" Application/JSON ; charset=utf-8", "application/json"));
    for (const char* other : {"application/jsonx", "application/json-seq", "text/json", "", "application/*"})
        EXPECT_FALSE(media_type_is(other, "application/json")) << other;
    EXPECT_TRUE(accept_lists("application/json, text/event-stream;q=0.9", "text/event-stream"));
    EXPECT_FALSE(accept_lists("application/jsonx, text/event-streams", "application/json"));
    EXPECT_FALSE(accept_lists("application/jsonx, text/event-streams", "text/event-stream"));
}

}  // namespace
}  // namespace varnoth::http_server
