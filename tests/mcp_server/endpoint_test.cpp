/*
 * Exercises the MCP server from its parsing and access rules up to real HTTP requests on the
 * loopback interface. The fixture opens a knowledge base in a temporary directory, starts an
 * endpoint on a free port and points a client at it. A request needs the bearer token, and after
 * initialize also the session id which that call returned in a header. Tool answers come back as
 * JSON text inside a JSON-RPC result, so tests parse them twice. The later tests start endpoints
 * of their own to check event streams, shutdown reports and a port already in use.
 */
#include "mcp_server/mcp_access.hpp"
#include "mcp_server/mcp_config.hpp"
#include "mcp_server/mcp_endpoint.hpp"
#include "memory/catalog_store.hpp"
#include "memory/knowledge_base.hpp"
#include "listener_fault.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <thread>

namespace varnoth::mcp_server {
namespace {

// Text that is not a whole decimal port falls back to 53180. Blanks on either side disqualify it,
// while a leading plus or zero is accepted. 70000 falls back too and does not wrap round to 4464.
// Zero is a valid value: the fixture below passes it to start and then asks which port was bound.
TEST(McpPort, ParsesOnlyPlainDecimalPorts) {
    struct Case { std::optional<std::string> value; std::uint16_t port; };
    const Case cases[] = {
        {std::nullopt, 53180}, {"", 53180}, {"abc", 53180}, {"-1", 53180}, {" 8080", 53180}, {"8080 ", 53180},
        {"70000", 53180}, {"+", 53180}, {"99999999999999999999", 53180},
        {"+8080", 8080}, {"08080", 8080}, {"65535", 65535}, {"0", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(port_from_text(c.value), c.port) << c.value.value_or("<unset>");
}

TEST(McpStatus, SnippetKeepsItsLayoutAndCarriesTheBearerHeader) {
    // Compared as text, not as parsed JSON, because the indentation is part of what the user
    // copies.
    EXPECT_EQ(client_config_snippet("http://127.0.0.1:9/mcp", std::nullopt),
              "{\n  \"mcpServers\": {\n    \"varnoth\": {\n      \"url\": \"http://127.0.0.1:9/mcp\"\n    }\n  }\n}");
    Json snippet = Json::parse(client_config_snippet("http://127.0.0.1:9/mcp", std::string("tok")));
    EXPECT_EQ(snippet["mcpServers"]["varnoth"]["headers"]["Authorization"], "Bearer tok");
    Json status = status_json(false, 7, std::nullopt, true, false);
    // The snippet sits in the status as a string, so it is dumped once more here to get its quotes
    // and line breaks escaped. Comparing the dump also pins the order of the keys.
    EXPECT_EQ(status.dump(), R"({"running":false,"url":"http://127.0.0.1:7/mcp","port":7,"claude_desktop_config_snippet":)" +
                                 Json(client_config_snippet("http://127.0.0.1:7/mcp", std::nullopt)).dump() +
                                 R"(,"stopped_after_start":true,"token_kept_for_process":false})");
}

TEST(McpAccess, HostOriginAndTokenChecks) {
    for (std::string host : {"localhost", "LOCALHOST:80", "127.0.0.1", "127.0.0.1:53180", "[::1]:9", "::1"})
        EXPECT_TRUE(host_allowed(host)) << host;
    // The whole host must match: 127.0.0.1.nip.io only begins like a loopback address, and [::1]x
    // has something other than a port after the bracket.
    for (std::string host : {"", "example.com", "127.0.0.1.nip.io", "[::1]x", "10.0.0.1:80"})
        EXPECT_FALSE(host_allowed(host)) << host;
    // A request without an Origin header passes, since clients other than browsers commonly send
    // none. The literal text null, which browsers send for opaque origins, is refused below.
    EXPECT_TRUE(origin_allowed(std::nullopt));
    EXPECT_TRUE(origin_allowed(std::string("http://localhost:3000")));
    for (std::string origin : {"null", "http://evil.example", "http://localhost.evil.example", "file://", "http://a@localhost"})
        EXPECT_FALSE(origin_allowed(origin)) << origin;
    EXPECT_TRUE(bearer_matches(std::string("Bearer abc"), "abc"));
    EXPECT_FALSE(bearer_matches(std::string("Bearer abd"), "abc"));
    // The scheme word is compared with its case, so a lower-case bearer fails even with the right
    // token.
    EXPECT_FALSE(bearer_matches(std::string("bearer abc"), "abc"));
    EXPECT_FALSE(bearer_matches(std::nullopt, "abc"));
    EXPECT_FALSE(bearer_matches(std::string("Bearer "), ""));
}

TEST(McpAccess, TokenIsMadeOnceAndKeptInTheKeychain) {
    InMemoryKeychain keychain;
    // Reading does not create a token; only load_or_create_token does, and later calls return the
    // one it stored.
    EXPECT_FALSE(stored_token(keychain));
    std::string token = load_or_create_token(keychain);
    EXPECT_GE(token.size(), 40u);
    EXPECT_EQ(load_or_create_token(keychain), token);
    EXPECT_EQ(stored_token(keychain), token);
}

// Shared state for the HTTP tests. Each test gets its own database, endpoint and port, so seeded
// rows and sessions do not leak from one to the next.
class McpEndpointTest : public ::testing::Test {
protected:
    void SetUp() override {
        kb_ = std::make_shared<KnowledgeBase>(KnowledgeBase::init(dir_.path() / "knowledge.db"));
        // The endpoint gets the guarded holder, not the knowledge base itself, so a test can swap
        // the content while the server runs.
        state_.knowledge_base = std::make_shared<Guarded<KnowledgeBaseRef>>(kb_);
        state_.active_engine = std::make_shared<Guarded<EngineRef>>();
        endpoint_ = std::make_unique<McpEndpoint>(state_, "secret-token");
        // Port 0 lets the system choose a free port, so start must come before bound_port is read
        // for the client.
        endpoint_->start(0);
        client_ = std::make_unique<httplib::Client>("127.0.0.1", endpoint_->bound_port());
    }

    // Headers of a well-formed request. Both media types are listed because a POST that accepts
    // JSON alone is answered with 406. An empty session leaves the session header out.
    httplib::Headers headers(const std::string& session = "") const {
        httplib::Headers h{{"Authorization", "Bearer secret-token"}, {"Accept", "application/json, text/event-stream"}};
        if (!session.empty()) h.emplace("Mcp-Session-Id", session);
        return h;
    }
    httplib::Result post(const Json& body, const std::string& session = "", httplib::Headers extra = {}) {
        auto h = headers(session);
        // The header map can hold several values for one name, so the default is erased before the
        // replacement goes in; inserting alone would send both.
        for (auto& e : extra) h.erase(e.first), h.insert(e);
        return client_->Post("/mcp", h, body.dump(), "application/json");
    }
    std::string initialize() {
        auto res = post({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"},
                         {"params", {{"protocolVersion", "2025-11-25"}, {"capabilities", Json::object()},
                                     {"clientInfo", {{"name", "t"}, {"version", "1"}}}}}});
        // EXPECT and not ASSERT, because ASSERT returns without a value and so only works in
        // functions returning void.
        EXPECT_EQ(res->status, 200);
        return res->get_header_value("Mcp-Session-Id");
    }
    // Returns the whole JSON-RPC envelope, so the caller can look at either result or error. Both
    // arrive with HTTP status 200, including rejected arguments and tools that fail.
    Json call(const std::string& session, const std::string& tool, const Json& args) {
        auto res = post({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tools/call"}, {"params", {{"name", tool}, {"arguments", args}}}},
                        session);
        EXPECT_EQ(res->status, 200);
        return Json::parse(res->body);
    }
    void seed(int n) {
        for (int i = 0; i < n; ++i) {
            memory::CatalogDatasetInput in;
            in.dataset_id = "ds_" + std::to_string(i);
            in.name = "t" + std::to_string(i);
            // Odd numbers are gold, so seed(7) makes three gold rows (1, 3, 5) and four Bronze
            // ones.
            in.layer = i % 2 ? "gold" : "Bronze";
            in.sink_uri = "file:///x";
            memory::upsert_catalog_dataset(*kb_, in);
        }
    }

    // Members are destroyed in reverse order: the client and endpoint go first, and the directory
    // that holds the database file goes last.
    testing::TempDir dir_;
    std::shared_ptr<KnowledgeBase> kb_;
    ToolState state_;
    std::unique_ptr<McpEndpoint> endpoint_;
    std::unique_ptr<httplib::Client> client_;
};

TEST_F(McpEndpointTest, InitializeAnswersToolsOnlyWithTheInstructions) {
    auto res = post({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", Json::object()}});
    ASSERT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Mcp-Session-Id").size(), 32u);
    Json result = Json::parse(res->body)["result"];
    // The client named no version in its empty params, and the server answers with its own.
    EXPECT_EQ(result["protocolVersion"], "2025-11-25");
    EXPECT_EQ(result["capabilities"].dump(), R"({"tools":{}})");
    EXPECT_EQ(result["instructions"],
              "Varnoth \u2014 your local data plane. Expose datasets, semantic contracts, lineage, and the evidence-pack tool to agents.");
    EXPECT_NE(initialize(), initialize()) << "two sessions share an id";
}

TEST_F(McpEndpointTest, RefusalsBeforeAnyMethodRuns) {
    std::string session = initialize();
    Json ping = {{"jsonrpc", "2.0"}, {"id", 3}, {"method", "ping"}};
    struct Case { const char* label; httplib::Headers extra; std::string session; int status; };
    // Every row changes one thing in a ping that would otherwise succeed. Leaving the session out
    // is a bad request (400), whereas an id the server does not know is 404.
    const Case cases[] = {
        {"foreign host", {{"Host", "my-laptop.lan"}}, session, 403},
        {"foreign origin", {{"Origin", "http://evil.example"}}, session, 403},
        {"loopback origin", {{"Origin", "http://localhost:5173"}}, session, 200},
        {"missing token", {{"Authorization", ""}}, session, 401},
        {"wrong token", {{"Authorization", "Bearer secret-tokex"}}, session, 401},
        {"no session", {}, "", 400},
        {"unknown session", {}, "feedface", 404},
        {"bad protocol version", {{"MCP-Protocol-Version", "1999-01-01"}}, session, 400},
        {"accepts json only", {{"Accept", "application/json"}}, session, 406},
    };
    for (const auto& c : cases) {
        auto res = post(ping, c.session, c.extra);
        // A transport failure leaves no response to read, so this must stop the test before the
        // status is looked at.
        ASSERT_TRUE(res) << c.label;
        EXPECT_EQ(res->status, c.status) << c.label;
        if (c.status == 401) {
            EXPECT_TRUE(res->has_header("WWW-Authenticate")) << c.label;
        }
    }
    // No session is sent either, yet the answer concerns the host: that check comes before the
    // session is looked up.
    EXPECT_EQ(post(ping, "", {{"Host", "example.com"}})->body, "Forbidden: Host header is not allowed");
    // These go through the client directly, because post() always sends a single object as
    // application/json.
    EXPECT_EQ(client_->Post("/mcp", headers(session), ping.dump(), "text/plain")->status, 415);
    EXPECT_EQ(client_->Post("/mcp", headers(session), "[" + ping.dump() + "]", "application/json")->status, 400);
    // A body nested past the reader's limit, or of more values than a message holds (140 KB), does
    // not parse, whatever the method.
    const std::string deep =
        R"({"jsonrpc":"2.0","id":7,"method":"ping","params":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
    auto refused = client_->Post("/mcp", headers(session), deep, "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);
    EXPECT_EQ(Json::parse(refused->body)["error"]["code"], -32700);
    std::string swollen = R"({"jsonrpc":"2.0","id":8,"method":"ping","params":{"pad":[)";
    for (int i = 0; i < 70000; ++i) swollen += "0,";
    // Turns the last comma into the closing bracket of the array; the two braces added on sending
    // close params and the message.
    swollen.back() = ']';
    refused = client_->Post("/mcp", headers(session), swollen + "}}", "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);
    EXPECT_EQ(Json::parse(refused->body)["error"]["code"], -32700);
    EXPECT_EQ(client_->Get("/other", headers(session))->status, 404);
    // Kept for the end, since the checks above still need this session.
    EXPECT_EQ(client_->Delete("/mcp", headers(session))->status, 200);
    EXPECT_EQ(post(ping, session)->status, 404) << "a deleted session is reused";
}

TEST_F(McpEndpointTest, ProtocolMethodsAndNotifications) {
    std::string session = initialize();
    // A message without an id is a notification: it is accepted with 202 and gets no result.
    EXPECT_EQ(post({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}, session)->status, 202);
    EXPECT_EQ(Json::parse(post({{"jsonrpc", "2.0"}, {"id", 4}, {"method", "ping"}}, session)->body)["result"].dump(), "{}");
    Json unknown = Json::parse(post({{"jsonrpc", "2.0"}, {"id", 5}, {"method", "resources/list"}}, session)->body);
    EXPECT_EQ(unknown["error"]["code"], -32601);
    Json tools = Json::parse(post({{"jsonrpc", "2.0"}, {"id", 6}, {"method", "tools/list"}}, session)->body)["result"]["tools"];
    ASSERT_EQ(tools.size(), 4u);
    // The indexes depend on the order in which the server lists its tools. The type allows null,
    // in line with the null limit that the catalogue test sends.
    EXPECT_EQ(tools[1]["inputSchema"]["properties"]["limit"]["type"].dump(), R"(["integer","null"])");
    EXPECT_EQ(tools[2]["inputSchema"]["required"].dump(), R"(["dataset_id"])");
}

TEST_F(McpEndpointTest, CatalogueTools) {
    seed(7);
    std::string session = initialize();
    // Counts the rows of a successful call. The row array is itself JSON text inside the first
    // content item, hence the second parse.
    auto rows = [&](const Json& args) {
        Json r = call(session, "list_datasets", args)["result"];
        EXPECT_FALSE(r["isError"]);
        return Json::parse(r["content"][0]["text"].get<std::string>()).size();
    };
    struct Case { const char* label; Json args; std::size_t rows; };
    // Against the seven seeded rows, whole numbers out of range are clamped and not refused, and a
    // null limit acts like an absent one.
    const Case cases[] = {
        {"no arguments", Json::object(), 7},
        {"limit 0 clamps to one", {{"limit", 0}}, 1},
        {"negative limit clamps to one", {{"limit", -7}}, 1},
        {"limit above the cap", {{"limit", 100000}}, 7},
        {"blank layer is no filter", {{"layer", "  "}}, 7},
        {"layer ignores case and blanks", {{"layer", " GOLD "}}, 3},
        {"null limit", {{"limit", nullptr}}, 7},
    };
    for (const auto& c : cases) EXPECT_EQ(rows(c.args), c.rows) << c.label;

    // A limit of the wrong type is a protocol error, with no tool result at all: neither the
    // string 5 nor 2.5 is converted.
    Json bad = call(session, "list_datasets", {{"limit", "5"}});
    EXPECT_EQ(bad["error"]["code"], -32602);
    EXPECT_EQ(call(session, "list_datasets", {{"limit", 2.5}})["error"]["code"], -32602);

    Json found = call(session, "describe_dataset", {{"dataset_id", "ds_3"}})["result"];
    Json row = Json::parse(found["content"][0]["text"].get<std::string>());
    EXPECT_EQ(row["datasetId"], "ds_3");
    // An unset owner is present as null, so readers can rely on the key.
    EXPECT_TRUE(row.contains("owner") && row["owner"].is_null());
    // Ids are matched with their case. A dataset that is not found is a normal result flagged
    // isError, not a protocol error.
    Json missing = call(session, "describe_dataset", {{"dataset_id", "DS_3"}})["result"];
    EXPECT_TRUE(missing["isError"]);
    EXPECT_EQ(missing["content"][0]["text"], "no catalog dataset with id 'DS_3'");
    EXPECT_EQ(call(session, "ping", {{"anything", 1}})["result"]["content"][0]["text"], "pong");
}

TEST_F(McpEndpointTest, EmptyCatalogueAndMissingKnowledgeBase) {
    std::string session = initialize();
    EXPECT_EQ(call(session, "list_datasets", Json::object())["result"]["content"][0]["text"], "[]");
    // Emptied while the endpoint is running: the next call must see the change, so the server may
    // not keep its own reference from start.
    state_.knowledge_base->set(nullptr);
    Json r = call(session, "list_datasets", Json::object())["result"];
    EXPECT_TRUE(r["isError"]);
    EXPECT_EQ(r["content"][0]["text"], "knowledge base not initialized yet");
}

TEST_F(McpEndpointTest, EventStreamPrimesThenKeepsAliveUntilTheSessionEnds) {
    McpEndpoint fast(state_, "secret-token", EndpointLimits{64, std::chrono::seconds(60), 1, std::chrono::milliseconds(20)});
    fast.start(0);
    httplib::Client client("127.0.0.1", fast.bound_port());
    auto session = client.Post("/mcp", headers(), Json({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}}).dump(),
                               "application/json")
                       ->get_header_value("Mcp-Session-Id");
    std::string received;
    // Returning false makes httplib drop the connection, so the client leaves as soon as the first
    // keep-alive has arrived.
    auto res = client.Get("/mcp", headers(session), [&](const char* data, size_t n) {
        received.append(data, n);
        return received.find(": keep-alive") == std::string::npos;
    });
    // Finding the text at position 0 means the stream opens with it.
    EXPECT_EQ(received.rfind("id: 0\nretry: 3000\n", 0), 0u) << received;
    EXPECT_NE(received.find(": keep-alive\n\n"), std::string::npos);

    // The one stream slot is free again once the client went away; a deleted session ends its stream.
    // The server notices the closed client at its next keep-alive write.
    auto wait_for_streams = [&](std::size_t count) {
        // Polls for up to ten seconds, because the stream count changes on the server's threads
        // some time after the client acts.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (fast.open_streams() != count && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return fast.open_streams() == count;
    };
    ASSERT_TRUE(wait_for_streams(0));
    httplib::Client second("127.0.0.1", fast.bound_port());
    // The GET below blocks until its stream ends, so the delete has to come from another thread
    // and over a connection of its own.
    std::thread closer([&] {
        EXPECT_TRUE(wait_for_streams(1));  // the delete must end an open stream, not refuse a new one
        httplib::Client third("127.0.0.1", fast.bound_port());
        third.Delete("/mcp", headers(session));
    });
    auto ended = second.Get("/mcp", headers(session));
    // Joined before the assertion, because leaving the test early with a joinable thread would
    // terminate the process.
    closer.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->status, 200);
}

// The serving thread says how it ended and then tells its owner.
TEST_F(McpEndpointTest, TheServingThreadReportsAStopAndACrash) {
    struct Case {
        bool crash;
        std::string line;
    };
    const Case cases[] = {
        {false, "[mcp-server] server exited cleanly\n"},
        {true, "[mcp-server] server failed: MCP HTTP server crashed: "},
    };
    for (const auto& c : cases) {
        // Declared before the endpoint so that it outlives it: the callback writes to it from the
        // serving thread.
        std::atomic<bool> ended{false};
        McpEndpoint endpoint(state_, "t");
        ::testing::internal::CaptureStderr();
        endpoint.start(0, [&] { ended = true; });
        if (c.crash) {
            testing::break_listener(endpoint.bound_port());
            // Nothing here joins the crashed thread, so the test waits up to 500 times 10 ms, five
            // seconds, for the callback.
            for (int i = 0; i < 500 && !ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } else {
            // There is no wait in this branch: the callback must have run by the time stop
            // returns.
            endpoint.stop();
        }
        // Reading the output now relies on the order in the serving thread. The line is written
        // before the callback, so once ended is set it has been captured.
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(ended) << c.line;
        EXPECT_NE(err.find(c.line), std::string::npos) << err;
    }
}

// The fixture's endpoint already holds the port. The whole message is compared, since it tells the
// user which variable to set; its last part is the system's own error text.
TEST_F(McpEndpointTest, TakenPortFailsWithTheRestartHint) {
    McpEndpoint second(state_, "t");
    std::uint16_t port = endpoint_->bound_port();
    try {
        second.start(port);
        FAIL() << "bound a taken port";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "failed to bind MCP server on 127.0.0.1:" + std::to_string(port) +
                                             ". If the port is in use, set VARNOTH_MCP_PORT=<other-port> and restart.: "
                                             "Address already in use");
    }
}

}  // namespace
}  // namespace varnoth::mcp_server
