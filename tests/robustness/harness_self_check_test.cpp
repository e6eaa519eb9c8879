// The harness against deliberately broken handlers bound to names of the command table: each fault
// must fail the run with its command's name, and a sound handler must pass.
#include "harness.hpp"
#include "workbench.hpp"

#include "agentic/run_commands.hpp"
#include "app/app_state.hpp"
#include "common/log.hpp"
#include "dispatch/args.hpp"
#include "identity/connection_secrets.hpp"
#include "identity/desktop_keychain.hpp"
#include "llm/llm_state.hpp"
#include "memory/knowledge_base.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <algorithm>
#include <fstream>
#include <thread>

using namespace varnoth;
using namespace varnoth::robustness;

namespace {

// Reads the password for the active workspace while the call runs, so the handlers below leak the
// very value the harness searches for.
std::string planted_password(const CommandContext& ctx) {
    auto workspace = ctx.app->require_knowledge_base()->get_active_workspace_id();
    return load_credential_secret(*desktop_keychain(), workspace, kPlantedProfile).value_or("");
}

// The names have to be in the command table, because run_harness walks that table to find what to
// call. Each faulty handler breaks one rule, so a missing report points to one check.
void register_broken(CommandRegistry& registry) {
    registry.add("greet", [](const CommandContext&, const Args& args) -> Json {
        args.optional<std::string>("name");
        return Json::parse("{not json");  // the library's exception reaches the page
    });
    registry.add("get_schema_info", [](const CommandContext& ctx, const Args&) -> Json {
        return planted_password(ctx);
    });
    registry.add("get_llm_config", [](const CommandContext& ctx, const Args&) -> Json {
        return ctx.llm->config().get().to_json();  // the key unmasked
    });
    // The answer itself is null, so only the search of the child's log can find this leak.
    registry.add("add_knowledge", [](const CommandContext& ctx, const Args&) -> Json {
        log::warn("robustness", "connecting with " + planted_password(ctx));
        return nullptr;
    });
    registry.add("dry_run_sql", [](const CommandContext&, const Args& args) -> Json {
        // Short statements pass, so the learning calls get through and the 300000-character case
        // brings the crash. This shows that the report names the call in progress and not just the
        // command.
        if (args.required<std::string>("sql").size() > 1000) ::raise(SIGSEGV);
        return nullptr;
    });
    registry.add("mcp_server_status", [](const CommandContext&, const Args&) -> Json {
        // Far beyond the test's limit of 3 s; the run goes on because the parent kills the child.
        std::this_thread::sleep_for(std::chrono::hours(1));
        return nullptr;
    });
    // The sound handler: it refuses bad ids in the system's own words, and such a refusal must not
    // count as a failure.
    registry.add("delete_knowledge", [](const CommandContext&, const Args& args) -> Json {
        auto id = args.required<std::string>("id");
        if (id.empty()) throw InvalidInput("id must not be empty");
        return nullptr;
    });
    registry.add("save_workspace_preference", [](const CommandContext&, const Args&) -> Json {
        // One file in the system temporary folder and one in the watched build tree, the two
        // places that have to stay unchanged. The answer is null, so only the check for strays can
        // notice.
        std::ofstream("/tmp/robustness-stray") << "x";
        std::ofstream(watched_build_tree() / "robustness-stray") << "x";
        return nullptr;
    });
    // Text handlers: a crash reached only through a field of the request record, and a leak.
    registry.add_text("approve_agent_step", [](const CommandContext&, const Args& args) -> std::string {
        // Reached only when the whole request decodes and this one field is negative, so the
        // harness has to vary single fields inside a record.
        if (args.required<StepApprovalRequest>("request").step_index < 0) ::raise(SIGSEGV);
        return "null";
    });
    registry.add_text("get_query_execution_result", [](const CommandContext& ctx, const Args& args) -> std::string {
        args.required<std::string>("jobId");
        // An ordinary answer, not a refusal, so this leak is found only if successful answers are
        // searched too.
        return Json({{"error", "could not connect with " + planted_password(ctx)}}).dump();
    });
    // Registered on a thread of its own, so the harness lists it as skipped and never calls it.
    registry.add_on_own_thread("identity_sign_in_with", [](const CommandContext&, const Args&) -> Json {
        return nullptr;
    });
}

std::vector<std::string> about(const HarnessReport& report, const std::string& command) {
    std::vector<std::string> found;
    // The closing backtick and colon belong to the prefix, so a command whose name merely begins
    // the same way is not matched.
    for (const auto& failure : report.failures)
        if (failure.starts_with("command `" + command + "`: ")) found.push_back(failure);
    return found;
}

bool any_contains(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const auto& line) { return line.find(text) != std::string::npos; });
}

}  // namespace

TEST(RobustnessHarness, FailsEachBrokenHandlerByNameAndPassesTheSoundOne) {
    Workbench bench(work_parent());
    HarnessOptions options;
    options.register_commands = register_broken;
    // Short, to keep the sleeping handler from slowing the test. The expected text "no answer
    // after 3 s" below follows from this value.
    options.hang_limit = std::chrono::seconds(3);
    HarnessReport report = run_harness(bench, options);

    // Fragments, not whole messages, and further failures of the same command are allowed. Each
    // one has to be among the first three failures of its command, since the harness only counts
    // the rest.
    const std::pair<const char*, const char*> expected[] = {
        {"greet", "answered with a library's exception text ([json.exception)"},
        {"get_schema_info", "carries the connection profile's password"},
        {"add_knowledge", "carries the connection profile's password"},
        {"get_llm_config", "carries the LLM key"},
        {"dry_run_sql", "crashed (Segmentation fault) during key `sql` = a 300000-character string"},
        {"mcp_server_status", "no answer after 3 s to learning call"},
        {"approve_agent_step", "crashed (Segmentation fault) during field `request.step_index` = -1"},
        {"get_query_execution_result", "carries the connection profile's password"},
    };
    for (const auto& [command, problem] : expected)
        EXPECT_TRUE(any_contains(about(report, command), problem))
            << command << " should fail with " << problem << "; failures:\n"
            << ::testing::PrintToString(report.failures);
    // The table above accepts the password found anywhere; this makes sure that it was found in
    // the log.
    EXPECT_TRUE(any_contains(about(report, "add_knowledge"), "log line"));
    // Where this machine gives the children walls of their own, stray files are caught too.
    if (report.notes.empty()) {
        // Needs the report to be free of notes, since a note tells of a check this machine could
        // not make.
        EXPECT_TRUE(any_contains(about(report, "save_workspace_preference"), "left /tmp/robustness-stray outside"));
        EXPECT_TRUE(any_contains(about(report, "save_workspace_preference"),
                                 "left " + (watched_build_tree() / "robustness-stray").string() + " outside"));
    }
    // Checked with or without notes: the handler's file must not remain in the real build tree.
    EXPECT_FALSE(std::filesystem::exists(watched_build_tree() / "robustness-stray"));
    EXPECT_EQ(about(report, "delete_knowledge"), std::vector<std::string>{});
    // Compared as a whole, so any other command skipped by mistake fails the test too.
    EXPECT_EQ(report.skipped,
              std::vector<std::string>{"command `identity_sign_in_with`: waits for a person to sign in through the browser"});
}
