// The process's endpoint as the start-up task starts it: nothing without a knowledge base, a
// taken port reported on standard error while the app runs on, and a serving loop that ends no
// longer reported running. Its own binary: the endpoint is started once per process.
#include "app/app_runtime.hpp"
#include "app/app_state.hpp"
#include "app/startup_task.hpp"
#include "dispatch_fixture.hpp"
#include "fakes/llm_provider_fake.hpp"
#include "listener_fault.hpp"
#include "identity/desktop_keychain.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/temp_dir.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <stdlib.h>

namespace varnoth {
namespace {

namespace fs = std::filesystem;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

std::string startup_stderr(AppState& app, const fs::path& data_dir) {
    CaptureStderr();
    run_startup_task(app, data_dir);
    return GetCapturedStderr();
}

TEST(McpStartup, NoKnowledgeBaseATakenPortAndAnEndedServerAllAnswerNotRunningAndOnlyTheEndedOneStopped) {
    use_keychain(std::make_shared<InMemoryKeychain>());
    auto runtime = build_app_runtime(nullptr);
    testing::TempDir dir;

    // A knowledge base that cannot open: the endpoint is never started.
    fs::create_directories(dir / "broken" / "knowledge.db");
    EXPECT_EQ(startup_stderr(*runtime->app, dir / "broken").find("[mcp-server]"), std::string::npos);
    Json status = testing::call_ok(*runtime->dispatcher, "mcp_server_status");
    EXPECT_EQ(status["running"], false);
    EXPECT_EQ(status["stopped_after_start"], false);

    // Another listener holds the port the endpoint is told to use.
    httplib::Server holder;
    const int port = holder.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    setenv("VARNOTH_MCP_PORT", std::to_string(port).c_str(), 1);
    const std::string err = startup_stderr(*runtime->app, dir / "ok");
    EXPECT_NE(err.find("[mcp-server] server failed: failed to bind MCP server on 127.0.0.1:" + std::to_string(port) +
                       ". If the port is in use, set VARNOTH_MCP_PORT=<other-port> and restart.: Address already in "
                       "use\n"),
              std::string::npos)
        << err;
    EXPECT_NO_THROW(runtime->app->require_knowledge_base());
    status = testing::call_ok(*runtime->dispatcher, "mcp_server_status");
    EXPECT_EQ(status["running"], false);
    EXPECT_EQ(status["stopped_after_start"], false) << "it never started";
    EXPECT_EQ(status["port"], port);
    EXPECT_EQ(status["url"], "http://127.0.0.1:" + std::to_string(port) + "/mcp");

    // A free port: the endpoint serves; once its serving ends it no longer answers running.
    const int free_port = fakes::unused_loopback_port();
    ASSERT_GT(free_port, 0);
    setenv("VARNOTH_MCP_PORT", std::to_string(free_port).c_str(), 1);
    const std::string serving = startup_stderr(*runtime->app, dir / "serving");
    EXPECT_NE(serving.find("[mcp-server] listening on"), std::string::npos) << serving;
    status = testing::call_ok(*runtime->dispatcher, "mcp_server_status");
    EXPECT_EQ(status["running"], true);
    EXPECT_EQ(status["stopped_after_start"], false);
    EXPECT_EQ(status["token_kept_for_process"], false) << "the keychain holds it";
    CaptureStderr();
    testing::break_listener(static_cast<std::uint16_t>(free_port));
    for (int i = 0; i < 500 && testing::call_ok(*runtime->dispatcher, "mcp_server_status")["running"] == true; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string crashed = GetCapturedStderr();
    EXPECT_NE(crashed.find("[mcp-server] server failed: MCP HTTP server crashed: "), std::string::npos) << crashed;
    status = testing::call_ok(*runtime->dispatcher, "mcp_server_status");
    EXPECT_EQ(status["running"], false);
    EXPECT_EQ(status["stopped_after_start"], true);
    EXPECT_EQ(status["port"], free_port);
    unsetenv("VARNOTH_MCP_PORT");
}

}  // namespace
}  // namespace varnoth
