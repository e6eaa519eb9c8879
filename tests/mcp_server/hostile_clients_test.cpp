// The endpoint against local clients of the test's own that never finish, swell or stall their
// requests, with or without the token: each is refused and closed, and a real client beside
// them is still answered.
#include "mcp_server/mcp_endpoint.hpp"
#include "memory/knowledge_base.hpp"
#include "support/raw_http.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

namespace varnoth::mcp_server {
namespace {

const std::string kToken = "secret-token";
const Json kInitialize = {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", Json::object()}};

class HostileClientsTest : public ::testing::Test {
protected:
    void SetUp() override {
        state_.knowledge_base = std::make_shared<Guarded<KnowledgeBaseRef>>(
            std::make_shared<KnowledgeBase>(KnowledgeBase::init(dir_.path() / "knowledge.db")));
        state_.active_engine = std::make_shared<Guarded<EngineRef>>();
        endpoint_ = std::make_unique<McpEndpoint>(state_, kToken);
        endpoint_->start(0);
    }
    std::uint16_t port() const { return endpoint_->bound_port(); }

    static httplib::Headers headers(const std::string& session = "", const std::string& accept = "application/json, text/event-stream") {
        httplib::Headers h{{"Authorization", "Bearer " + kToken}, {"Accept", accept}};
        if (!session.empty()) h.emplace("Mcp-Session-Id", session);
        return h;
    }
    // A well-behaved client's whole round: a session, then a ping in it.
    bool answers_a_real_client() {
        httplib::Client client("127.0.0.1", port());
        client.set_connection_timeout(std::chrono::seconds(20));
        client.set_read_timeout(std::chrono::seconds(20));
        auto opened = client.Post("/mcp", headers(), kInitialize.dump(), "application/json");
        if (!opened || opened->status != 200) return false;
        auto ping = client.Post("/mcp", headers(opened->get_header_value("Mcp-Session-Id")),
                                R"({"jsonrpc":"2.0","id":2,"method":"ping"})", "application/json");
        return ping && ping->status == 200;
    }

    testing::TempDir dir_;
    ToolState state_;
    std::unique_ptr<McpEndpoint> endpoint_;
};

TEST_F(HostileClientsTest, EndlessOrSwollenRequestsAreRefusedAndClosedWithoutBeingRead) {
    const std::string auth = "Authorization: Bearer " + kToken + "\r\n";
    const std::string post = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: application/json, text/event-stream\r\n"
                             "Content-Type: application/json\r\nContent-Length: 5368709120\r\n";
    const testing::EndlessRequest requests[] = {
        {"request line without an end", "GET /mcp?", 414},
        {"headers without an end", "GET /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n" + auth + "X-Pad: ", 431},
        {"5 GB body without the token", post + "\r\n", 401},
        {"5 GB body with the token", post + auth + "\r\n", 413},
    };
    testing::expect_refused_unread(port(), requests);
    EXPECT_TRUE(answers_a_real_client());
}

// What a real MCP request is, a JSON-RPC message of some hundred bytes, is far inside the bound.
TEST_F(HostileClientsTest, ABodyPastOneMebibyteIsRefusedBeforeItIsParsed) {
    auto with_padding = [](std::size_t bytes) {
        return R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"pad":")" + std::string(bytes, 'p') + "\"}}";
    };
    httplib::Client client("127.0.0.1", port());
    EXPECT_EQ(client.Post("/mcp", headers(), with_padding(1000 * 1000), "application/json")->status, 200);
    // On a socket of its own: the refused body is left unsent, which the library's client takes badly.
    const std::string body = with_padding(1100 * 1000);
    testing::RawConnection raw(port());
    raw.send("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + kToken +
             "\r\nAccept: application/json, text/event-stream\r\nContent-Type: application/json\r\nContent-Length: " +
             std::to_string(body.size()) + "\r\n\r\n");
    raw.send(body);
    EXPECT_EQ(testing::status_of(raw.read()), 413);
}

TEST_F(HostileClientsTest, SlowAndIdleConnectionsDoNotHoldOffARealClient) {
    // Unauthenticated ones stalling in the request line, authenticated ones in the body.
    testing::StallingClients heads(port(), 40, 40, "GET /mcp?");
    testing::StallingClients bodies(port(), 0, 20,
                                    "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + kToken +
                                        "\r\nAccept: application/json, text/event-stream\r\nContent-Type: "
                                        "application/json\r\nContent-Length: 100000\r\n\r\n");
    EXPECT_TRUE(answers_a_real_client());
}

// More connections than the endpoint keeps, each sending nothing or only the start of a request,
// or opened and closed again as fast as they go: none of them keeps a real client out.
TEST_F(HostileClientsTest, MoreStallingConnectionsThanTheEndpointKeepsDoNotHoldOffARealClient) {
    {
        testing::StallingClients stalling(port(), 200, 100, "GET /mcp?");
        EXPECT_TRUE(answers_a_real_client());
    }
    std::atomic<bool> churning{true};
    std::vector<std::thread> churn;
    for (int i = 0; i < 16; ++i)
        churn.emplace_back([&] {
            while (churning) testing::RawConnection{port()};
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const bool answered = answers_a_real_client();
    churning = false;
    for (auto& t : churn) t.join();
    EXPECT_TRUE(answered) << "connections opened and closed at once held every place";
}

TEST_F(HostileClientsTest, OnlyTheMediaTypesTheTransportNamesAreTaken) {
    httplib::Client client("127.0.0.1", port());
    struct Case {
        const char* content_type;
        const char* accept;
        int status;
    };
    const Case cases[] = {
        {"application/json; charset=utf-8", "application/json, text/event-stream", 200},
        {"Application/JSON", "text/event-stream;q=0.5, application/json", 200},
        {"application/jsonx", "application/json, text/event-stream", 415},
        {"application/json-patch+json", "application/json, text/event-stream", 415},
        {"application/json", "application/jsonx, text/event-stream", 406},
        {"application/json", "application/json, text/event-streamx", 406},
    };
    for (const auto& c : cases) {
        auto res = client.Post("/mcp", headers("", c.accept), kInitialize.dump(), c.content_type);
        ASSERT_TRUE(res) << c.content_type << " / " << c.accept;
        EXPECT_EQ(res->status, c.status) << c.content_type << " / " << c.accept;
    }
    std::string session = client.Post("/mcp", headers(), kInitialize.dump(), "application/json")->get_header_value("Mcp-Session-Id");
    EXPECT_EQ(client.Get("/mcp", headers(session, "text/event-streams"))->status, 406);
}

}  // namespace
}  // namespace varnoth::mcp_server
