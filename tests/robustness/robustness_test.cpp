// Every command with a handler, through the dispatcher as the page calls it, on hostile
// arguments, with secrets planted; then the knowledge base must pass its integrity check.
#include "harness.hpp"
#include "workbench.hpp"

#include <gtest/gtest.h>

#include <iostream>

using namespace varnoth::robustness;

TEST(Robustness, EveryCommandAnswersHostileCallsInItsOwnWordsAndKeepsSecrets) {
    Workbench bench(work_parent());
    HarnessReport report = run_harness(bench, HarnessOptions{});

    // For information only.
    std::cout << "robustness: " << report.commands << " commands, " << report.calls << " calls\n";
    for (const auto& skipped : report.skipped) std::cout << "skipped " << skipped << "\n";
    for (const auto& note : report.notes) std::cout << "note: " << note << "\n";
    for (const auto& failure : report.failures) ADD_FAILURE() << failure;

    EXPECT_EQ(text_from_child([&] { return check_knowledge_base(bench.knowledge_base_file()); }), "ok");
}
