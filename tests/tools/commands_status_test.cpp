// The missing list and the built count come from the same registry and must agree: a command is
// missing exactly when it has a handler of neither form.
#include "commands_status_text.hpp"

#include "dispatch/command_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <vector>

using namespace varnoth;

namespace {

// The listed names, and the last line.
std::pair<std::vector<std::string>, std::string> parse(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::string last = lines.empty() ? "" : lines.back();
    if (!lines.empty()) lines.pop_back();
    return {lines, last};
}

}  // namespace

TEST(CommandsStatus, ListsOnlyCommandsWithoutAHandlerOfEitherForm) {
    CommandRegistry registry;
    registry.add("greet", [](const CommandContext&, const Args&) -> Json { return nullptr; });
    registry.add_text("execute_query", [](const CommandContext&, const Args&) { return std::string("null"); });
    registry.add_on_own_thread("identity_sign_in_with", [](const CommandContext&, const Args&) -> Json { return nullptr; });

    auto [missing, count] = parse(commands_status_text(registry, true));
    EXPECT_EQ(count, "built 3 of 393");
    EXPECT_EQ(missing.size(), kCommandCount - 3);
    for (const char* built : {"greet", "execute_query", "identity_sign_in_with"})
        EXPECT_EQ(std::count(missing.begin(), missing.end(), built), 0) << built;
    EXPECT_EQ(std::count(missing.begin(), missing.end(), "get_agent_run"), 1);

    EXPECT_EQ(commands_status_text(registry, false), "built 3 of 393\n");
}

TEST(CommandsStatus, TheApplicationsListAndCountAgree) {
    CommandRegistry registry;
    register_all_commands(registry);
    auto [missing, count] = parse(commands_status_text(registry, true));
    EXPECT_EQ(count, "built " + std::to_string(kCommandCount - missing.size()) + " of 393");
}
