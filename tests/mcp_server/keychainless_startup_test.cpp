// The process's endpoint on a desktop without a keychain: it starts with a token kept for this
// process, says so on standard error and in mcp_server_status, and that token opens a session.
// Its own binary: the endpoint is started once per process.
#include "app/app_runtime.hpp"
#include "app/app_state.hpp"
#include "app/startup_task.hpp"
#include "dispatch_fixture.hpp"
#include "fakes/llm_provider_fake.hpp"
#include "identity/desktop_keychain.hpp"
#include "memory/temp_dir.hpp"
#include "refusing_keychain.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <regex>
#include <string>

#include <stdlib.h>

namespace varnoth {
namespace {

TEST(McpStartup, WithoutAKeychainTheEndpointServesWithATokenKeptForTheProcess) {
    use_keychain(std::make_shared<testing::RefusingKeychain>("Couldn't access platform secure storage: no session bus",
                                                             KeychainError::Kind::unreachable));
    auto runtime = build_app_runtime(nullptr);
    testing::TempDir dir;
    const int port = fakes::unused_loopback_port();
    ASSERT_GT(port, 0);
    setenv("VARNOTH_MCP_PORT", std::to_string(port).c_str(), 1);
    ::testing::internal::CaptureStderr();
    run_startup_task(*runtime->app, dir.path());
    const std::string err = ::testing::internal::GetCapturedStderr();
    unsetenv("VARNOTH_MCP_PORT");
    EXPECT_NE(err.find("[mcp-server] keychain unavailable (Couldn't access platform secure storage: no session bus): "
                       "the access token is kept for this process only, and a restart makes a new one; it is shown "
                       "in the client configuration of Settings > MCP Server\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("[mcp-server] listening on http://127.0.0.1:" + std::to_string(port) + "/mcp"), std::string::npos)
        << err;
    EXPECT_EQ(err.find("server failed"), std::string::npos) << err;

    const Json status = testing::call_ok(*runtime->dispatcher, "mcp_server_status");
    EXPECT_EQ(status["running"], true);
    EXPECT_EQ(status["token_kept_for_process"], true);
    std::smatch bearer;
    const std::string snippet = status["claude_desktop_config_snippet"];
    ASSERT_TRUE(std::regex_search(snippet, bearer, std::regex("\"Bearer ([A-Za-z0-9_-]{40,})\""))) << snippet;

    httplib::Client client("127.0.0.1", port);
    const Json init = {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"},
                       {"params", {{"protocolVersion", "2025-11-25"}, {"capabilities", Json::object()},
                                   {"clientInfo", {{"name", "t"}, {"version", "1"}}}}}};
    for (const auto& [token, want] : {std::pair<std::string, int>{bearer[1], 200}, {"not-the-token", 401}}) {
        const httplib::Headers headers{{"Authorization", "Bearer " + token},
                                       {"Accept", "application/json, text/event-stream"}};
        auto res = client.Post("/mcp", headers, init.dump(), "application/json");
        ASSERT_TRUE(res) << token;
        EXPECT_EQ(res->status, want) << token;
    }
}

}  // namespace
}  // namespace varnoth
