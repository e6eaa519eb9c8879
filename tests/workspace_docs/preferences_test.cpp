// App preferences, style profiles, workspace preferences and the MCP host allowlist.
#include "docs_fixture.hpp"

namespace varnoth::testing {
namespace {

using PreferencesTest = DocsTest;

// Returns a list and not a single id, so that no active row, or more than one, shows up in the
// comparison.
std::vector<std::int64_t> active_ids(const Json& list) {
    std::vector<std::int64_t> ids;
    for (const Json& row : list)
        if (row["is_active"] == 1) ids.push_back(row["id"]);
    return ids;
}

TEST_F(PreferencesTest, AppPreferencesAreOneOpaqueDocument) {
    EXPECT_TRUE(ok("get_app_preferences").is_null());
    // Each save replaces the document before it. An empty text is a saved document and reads back
    // as "", unlike the null read before the first save.
    for (const std::string& doc : std::vector<std::string>{R"({"a":1,"b":2})", "not json", "", bytes(kLimit)}) {
        ok("update_app_preferences", {{"payload", doc}});
        EXPECT_EQ(ok("get_app_preferences"), doc);
    }
    EXPECT_EQ(error("update_app_preferences", {{"payload", bytes(kLimit + 1)}}),
              size_error("app_preferences.payload", kLimit + 1));
    // The refused save left the last accepted document in place.
    EXPECT_EQ(ok("get_app_preferences"), bytes(kLimit));
    // The payload must arrive as text: a JSON object is refused and not serialized for the caller.
    EXPECT_EQ(error("update_app_preferences", {{"payload", {{"a", 1}}}}),
              "invalid args `payload` for command `update_app_preferences`: invalid type: map, expected a string");
}

TEST_F(PreferencesTest, StyleProfilesSeedSaveFlagAndDelete) {
    Json list = ok("list_style_profiles");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["name"], "Default");
    EXPECT_EQ(list[0]["is_active"], 1);
    // The id of the seeded profile is kept to show that saving under its name updates that row and
    // leaves its active flag alone.
    const std::int64_t seed = list[0]["id"];

    EXPECT_EQ(ok("save_style_profile", {{"name", "Default"}, {"payload", "{\"v\":2}"}}), seed);
    // This profile has the highest id when it is deleted, the one case in which SQLite could hand
    // the same id out again. The comparison below shows that it does not.
    const std::int64_t gone = ok("save_style_profile", {{"name", "gone"}, {"payload", "{}"}});
    ok("delete_style_profile", {{"id", gone}});
    const std::int64_t light = ok("save_style_profile", {{"name", "light"}, {"payload", "{}"}});
    EXPECT_GT(light, gone);  // ids are never reused
    // Names differ by case, so this is a profile of its own and the list holds three.
    ok("save_style_profile", {{"name", "Light"}, {"payload", "{}"}});

    list = ok("list_style_profiles");
    EXPECT_EQ(list[0]["payload"], "{\"v\":2}");
    EXPECT_EQ(active_ids(list), std::vector<std::int64_t>{seed});
    EXPECT_EQ(list.size(), 3u);

    ok("set_active_style_profile", {{"id", light}});
    EXPECT_EQ(active_ids(ok("list_style_profiles")), std::vector<std::int64_t>{light});
    // Setting the active profile again is no toggle: it stays active.
    ok("set_active_style_profile", {{"id", light}});
    EXPECT_EQ(active_ids(ok("list_style_profiles")), std::vector<std::int64_t>{light});
    // An unknown id raises no error, but it still clears the flag, so no profile is active
    // afterwards.
    ok("set_active_style_profile", {{"id", 999}});
    EXPECT_TRUE(active_ids(ok("list_style_profiles")).empty());

    ok("set_active_style_profile", {{"id", light}});
    // Deleting the active profile leaves none active; the flag does not move to the Default
    // profile.
    ok("delete_style_profile", {{"id", light}});
    EXPECT_TRUE(active_ids(ok("list_style_profiles")).empty());
    EXPECT_TRUE(ok("delete_style_profile", {{"id", 12345}}).is_null());

    EXPECT_EQ(error("save_style_profile", {{"name", "Default"}, {"payload", bytes(kLimit + 1)}}),
              size_error("style_profiles.payload", kLimit + 1));
    // The save went to the existing Default profile, and its earlier payload survived the refusal.
    EXPECT_EQ(ok("list_style_profiles")[0]["payload"], "{\"v\":2}");
    EXPECT_EQ(error("delete_style_profile", {{"id", 1.5}}),
              "invalid args `id` for command `delete_style_profile`: invalid type: floating point `1.5`, expected i64");
}

TEST_F(PreferencesTest, WorkspacePreferencesBelongToTheirWorkspace) {
    const std::string other = add_workspace("ws_other");
    const std::int64_t mine = ok("save_workspace_preference", {{"name", "pins"}, {"payload", "[1]"}});
    // The name identifies a preference within its workspace: saving again returns the same id,
    // while the same name in another workspace gets a new one.
    EXPECT_EQ(ok("save_workspace_preference", {{"name", "pins"}, {"payload", "[2]"}}), mine);
    const std::int64_t theirs =
        ok("save_workspace_preference", {{"name", "pins"}, {"payload", "[3]"}, {"workspaceId", other}});
    EXPECT_NE(theirs, mine);

    Json list = ok("list_workspace_preferences");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["payload"], "[2]");
    EXPECT_EQ(list[0]["workspace_id"], "ws_default");

    // The list without a workspaceId now follows the new active workspace, so it shows only the
    // other preference.
    switch_to(other);
    list = ok("list_workspace_preferences");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["id"], theirs);
    // Ids of another workspace's preference neither delete nor flag anything.
    ok("delete_workspace_preference", {{"id", mine}});
    // The preference of this workspace is flagged first, then the call is repeated with a foreign
    // id.
    ok("set_active_workspace_preference", {{"id", theirs}});
    ok("set_active_workspace_preference", {{"id", mine}});
    switch_to("ws_default");
    // The preference is still here, so the delete sent from the other workspace did not reach it.
    EXPECT_EQ(ok("list_workspace_preferences").size(), 1u);
    ok("set_active_workspace_preference", {{"id", mine}});
    EXPECT_EQ(active_ids(ok("list_workspace_preferences")), std::vector<std::int64_t>{mine});
    // The flag given to theirs does not outlast the later calls made with mine, so the other
    // workspace ends without an active preference.
    EXPECT_TRUE(active_ids(ok("list_workspace_preferences", {{"workspaceId", other}})).empty());

    // "" is a given workspace id: nothing to list, and the foreign key refuses a save.
    EXPECT_EQ(ok("list_workspace_preferences", {{"workspaceId", ""}}), Json::array());
    EXPECT_EQ(error("save_workspace_preference", {{"name", "n"}, {"payload", "{}"}, {"workspaceId", ""}}),
              "FOREIGN KEY constraint failed");
    EXPECT_EQ(error("save_workspace_preference", {{"name", "pins"}, {"payload", bytes(kLimit + 1)}}),
              size_error("workspace_preferences.payload", kLimit + 1));

    {
        // The workspace is deleted while it still holds a preference, and the list afterwards
        // shows that its preferences went with it.
        auto conn = kb_->acquire();
        conn->execute("DELETE FROM workspaces WHERE workspace_id = ?1", {other});
    }
    EXPECT_EQ(ok("list_workspace_preferences", {{"workspaceId", other}}), Json::array());
}

TEST_F(PreferencesTest, McpAllowlistStoresPatternsPerWorkspace) {
    const std::string other = add_workspace("ws_other");
    const Json first = ok("upsert_workspace_mcp_allowlist", {{"hostPattern", "*.example.com"}});
    // Saving the same pattern again gives back the same row, not a second entry.
    EXPECT_EQ(ok("upsert_workspace_mcp_allowlist", {{"hostPattern", "*.example.com"}}), first);
    EXPECT_EQ(first["workspace_id"], "ws_default");
    // The patterns are stored as given, neither trimmed nor lowered in case, so these four are new
    // entries beside the first one. The empty pattern is accepted too.
    for (const std::string& pattern : std::vector<std::string>{"*.EXAMPLE.com", " *.example.com", "", bytes(kLimit)})
        EXPECT_EQ(ok("upsert_workspace_mcp_allowlist", {{"hostPattern", pattern}})["host_pattern"], pattern);
    const Json theirs =
        ok("upsert_workspace_mcp_allowlist", {{"hostPattern", "*.example.com"}, {"workspaceId", other}});
    EXPECT_NE(theirs["entry_id"], first["entry_id"]);
    // The first pattern and the four variants make five; the entry of the other workspace is not
    // counted.
    EXPECT_EQ(ok("list_workspace_mcp_allowlist").size(), 5u);

    // The size must equal at_most exactly, although the name reads like an upper bound.
    struct LimitCase {
        Json limit;
        std::size_t at_most;
    };
    // 0 and -5 are raised to 1, while 1000 gives 5 because no more entries exist.
    for (const LimitCase& c : {LimitCase{0, 1}, LimitCase{-5, 1}, LimitCase{3, 3}, LimitCase{1000, 5}})
        EXPECT_EQ(ok("list_workspace_mcp_allowlist", {{"limit", c.limit}}).size(), c.at_most) << c.limit;

    EXPECT_EQ(error("upsert_workspace_mcp_allowlist", {{"hostPattern", bytes(kLimit + 1)}}),
              size_error("workspace_mcp_allowlist.host_pattern", kLimit + 1));
    EXPECT_EQ(error("upsert_workspace_mcp_allowlist", {{"hostPattern", "h"}, {"workspaceId", "ws_none"}}),
              "FOREIGN KEY constraint failed");
    EXPECT_EQ(ok("list_workspace_mcp_allowlist", {{"workspaceId", "ws_none"}}), Json::array());

    // The entry belongs to the default workspace, so the delete finds nothing under the other one
    // and answers false.
    EXPECT_EQ(ok("delete_workspace_mcp_allowlist", {{"entryId", first["entry_id"]}, {"workspaceId", other}}), false);
    EXPECT_EQ(ok("delete_workspace_mcp_allowlist", {{"entryId", first["entry_id"]}}), true);
    EXPECT_EQ(ok("delete_workspace_mcp_allowlist", {{"entryId", first["entry_id"]}}), false);
    // The other workspace has the same pattern in an entry of its own, which the deletes above
    // left alone.
    EXPECT_EQ(ok("list_workspace_mcp_allowlist", {{"workspaceId", other}}).size(), 1u);
}

TEST_F(PreferencesTest, LimitMissingListsUpTo200Entries) {
    {
        auto conn = kb_->acquire();
        // The table gets ten entries more than the default limit, so that a list without any limit
        // would fail the check.
        conn->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 210) "
                   "INSERT INTO workspace_mcp_allowlist (workspace_id, host_pattern) "
                   "SELECT 'ws_default', 'h' || i FROM n");
    }
    EXPECT_EQ(ok("list_workspace_mcp_allowlist").size(), 200u);
}

}  // namespace
}  // namespace varnoth::testing
