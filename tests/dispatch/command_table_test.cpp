/*
 * Pins the command table as a whole: the spelling and number of its names, the lookup from a name
 * to its row, and the mode, injected objects and subsystem of the rows. The tests read the same
 * static data and share no other state, so they can run in any order. Adding, removing or
 * reclassifying a command means changing the totals here together with the table.
 */
#include "dispatch/command_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>

namespace varnoth {
namespace {

TEST(CommandTable, HoldsExactly393UniqueNamesThatDoNotDifferOnlyByCase) {
    auto table = command_table();
    ASSERT_EQ(table.size(), 393u);
    std::set<std::string> exact, folded;
    for (const auto& spec : table) {
        std::string name(spec.name);
        EXPECT_TRUE(exact.insert(name).second) << "duplicate " << name;
        std::string lower = name;
        // The character is taken as unsigned because std::tolower is undefined for negative
        // values.
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        EXPECT_TRUE(folded.insert(lower).second) << "case twin " << name;
        EXPECT_GE(name.size(), 5u) << name;
        EXPECT_LE(name.size(), 46u) << name;
        EXPECT_TRUE(std::all_of(name.begin(), name.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        })) << name;
    }
}

// Lookup and table order must agree, since the index that find_command returns is used to
// subscript the table.
TEST(CommandTable, EveryNameIsFoundAtItsOwnRow) {
    auto table = command_table();
    for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(find_command(table[i].name), i) << table[i].name;
}

// The set is compared whole, so a fifth synchronous command fails as surely as a missing one.
TEST(CommandTable, FourSynchronousCommandsWithoutInjectedObjects) {
    std::set<std::string> sync;
    for (const auto& spec : command_table())
        if (spec.mode == CommandMode::Sync) {
            sync.insert(std::string(spec.name));
            EXPECT_EQ(spec.inject, kInjectNone) << spec.name;
        }
    EXPECT_EQ(sync, (std::set<std::string>{"greet", "glue_catalog_feature_enabled", "list_connectors",
                                           "get_local_llm_productization_status"}));
}

// The inject value is a bit mask, so each combination is counted as a group of its own. Both
// breakdowns cover the whole table: 44 + 319 + 22 + 5 + 2 + 1 = 393, and the subsystem counts add
// up to 393 too.
TEST(CommandTable, InjectedObjectGroupsPageUseAndSubsystemsHaveTheirCounts) {
    std::map<int, int> by_inject, by_subsystem;
    int page = 0;
    for (const auto& spec : command_table()) {
        ++by_inject[spec.inject];
        ++by_subsystem[spec.subsystem];
        page += spec.page_invokes;
    }
    EXPECT_EQ(by_inject[kInjectNone], 44);
    EXPECT_EQ(by_inject[kInjectAppState], 319);
    EXPECT_EQ(by_inject[kInjectAppState | kInjectLlmState], 22);
    EXPECT_EQ(by_inject[kInjectLlmState], 5);
    EXPECT_EQ(by_inject[kInjectAppState | kInjectAppHandle], 2);
    EXPECT_EQ(by_inject[kInjectAppState | kInjectLlmState | kInjectWindow], 1);
    EXPECT_EQ(by_inject.size(), 6u);
    EXPECT_EQ(page, 257);
    std::map<int, int> expected = {{1, 2},   {3, 1},   {4, 1},   {5, 23},  {6, 25},  {7, 29},  {8, 7},
                                   {9, 11},  {10, 19}, {11, 16}, {13, 20}, {14, 25}, {15, 10}, {16, 16},
                                   {17, 13}, {18, 17}, {19, 20}, {20, 13}, {21, 15}, {22, 13}, {23, 13},
                                   {24, 8},  {25, 21}, {26, 36}, {27, 19}};
    EXPECT_EQ(by_subsystem, expected);
}

TEST(CommandTable, EventEmittersAndLlmOnlyCommandsAreTheNamedOnes) {
    // The name must be in the table, because the lookup result is dereferenced directly.
    auto inject_of = [](std::string_view name) { return command_table()[*find_command(name)].inject; };
    EXPECT_EQ(inject_of("submit_pipeline_run"), kInjectAppState | kInjectAppHandle);
    EXPECT_EQ(inject_of("tick_pipeline_scheduler"), kInjectAppState | kInjectAppHandle);
    EXPECT_EQ(inject_of("generate_sql_stream"), kInjectAppState | kInjectLlmState | kInjectWindow);
    for (auto name : {"download_local_model", "fetch_available_models", "get_llm_config", "test_llm_connection",
                      "update_llm_config"})
        EXPECT_EQ(inject_of(name), kInjectLlmState) << name;
}

}  // namespace
}  // namespace varnoth
