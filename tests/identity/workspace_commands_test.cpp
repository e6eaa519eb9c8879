// Workspaces, profiles and the user identity through the dispatcher on a fresh knowledge base.
#include "identity/keychain.hpp"
#include "memory/identity_store.hpp"
#include "identity_fixture.hpp"

#include <gtest/gtest.h>

namespace varnoth {
namespace {

using testing::IdentityRuntime;

// Walks the workspace, profile and identity commands through the dispatcher and compares the JSON
// they return. Each test gets its own runtime, so it starts with just the default workspace and no
// profiles. Where the commands cannot produce a state, such as a stale pointer, old timestamps or
// a competing writer, the test writes it into the knowledge base directly and then asks the
// commands again. Steps within a test build on each other, so their order matters.
class WorkspaceCommands : public ::testing::Test {
protected:
    IdentityRuntime rt{std::make_shared<InMemoryKeychain>()};
};

// Counts copies, not bytes: sixty copies of a two-byte UTF-8 character make 120 bytes, which is
// what the length checks rely on. Zero or a negative count gives an empty string.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST_F(WorkspaceCommands, CreateRenameSwitchDelete) {
    const Json seeded = rt.ok("list_workspaces");
    ASSERT_EQ(seeded.size(), 1u);
    EXPECT_EQ(seeded[0]["workspace_id"], "ws_default");
    EXPECT_EQ(rt.ok("get_active_workspace_id"), "ws_default");

    // The name is trimmed of Unicode blanks too: the ideographic space U+3000 goes along with the
    // ordinary space and the tab.
    const Json sales = rt.ok("create_workspace", {{"name", " \u3000Sales\t"}});
    EXPECT_EQ(sales["name"], "Sales");
    EXPECT_EQ(sales["color_hex"], nullptr);
    EXPECT_EQ(sales["environment_label"], nullptr);
    EXPECT_EQ(sales["is_default"], 0);
    EXPECT_EQ(sales["workspace_id"].get<std::string>().substr(0, 3), "ws_");
    EXPECT_EQ(rt.ok("get_active_workspace_id"), "ws_default");  // creating does not switch

    // The limit counts characters, so 60 two-byte letters pass. An empty colour is kept as an
    // empty string, whereas an omitted one is null.
    EXPECT_EQ(rt.ok("create_workspace", {{"name", repeat("\u00e9", 60)}, {"colorHex", ""}})["color_hex"], "");
    EXPECT_EQ(rt.error("create_workspace", {{"name", repeat("x", 61)}}), "workspace name is too long (max 60 chars)");
    EXPECT_EQ(rt.error("create_workspace", {{"name", "  "}}), "workspace name cannot be empty");
    // Only the exact name collides; the lower-case "sales" below is accepted as a different
    // workspace.
    EXPECT_NE(rt.error("create_workspace", {{"name", "Sales"}}).find("UNIQUE"), std::string::npos);
    rt.ok("create_workspace", {{"name", "sales"}});

    const std::string id = sales["workspace_id"];
    // Sets colour and label first, so that the next rename, which omits them, has something to
    // clear.
    rt.ok("rename_workspace", {{"workspaceId", id}, {"name", "S"}, {"colorHex", "#fff"}, {"environmentLabel", "prod"}});
    const Json renamed = rt.ok("rename_workspace", {{"workspaceId", id}, {"name", repeat("r", 100)}});
    // Renaming accepts 100 characters, although creation stops at 60.
    EXPECT_EQ(renamed["name"], repeat("r", 100));
    EXPECT_EQ(renamed["color_hex"], nullptr);  // omitted values clear the stored ones
    EXPECT_EQ(rt.error("rename_workspace", {{"workspaceId", "ws_nope"}, {"name", "x"}}), "workspace not found");

    // Ids are compared as given, without trimming, and a failed switch leaves the active workspace
    // alone.
    EXPECT_EQ(rt.error("switch_workspace", {{"workspaceId", id + " "}}), "workspace not found");
    EXPECT_EQ(rt.ok("get_active_workspace_id"), "ws_default");
    EXPECT_EQ(rt.ok("switch_workspace", {{"workspaceId", id}}), nullptr);
    EXPECT_EQ(rt.ok("get_active_workspace_id"), id);

    // Deleting the active workspace moves the pointer to the first remaining one.
    rt.ok("delete_workspace", {{"workspaceId", id}});
    EXPECT_EQ(rt.ok("get_active_workspace_id"), "ws_default");
    // Other workspaces still exist here, so the missing id is what gets reported; compare the last
    // check of this test.
    EXPECT_EQ(rt.error("delete_workspace", {{"workspaceId", id}}), "workspace not found");

    // The default workspace may go while another remains; the oldest then leads.
    rt.ok("delete_workspace", {{"workspaceId", "ws_default"}});
    // Two workspaces are left at this point: the one with the accented name and "sales".
    const Json left = rt.ok("list_workspaces");
    // Neither of the remaining ones is promoted to default; the first in the list merely becomes
    // active.
    for (const auto& w : left) EXPECT_EQ(w["is_default"], 0);
    EXPECT_EQ(rt.ok("get_active_workspace_id"), left[0]["workspace_id"]);
    rt.ok("delete_workspace", {{"workspaceId", left[1]["workspace_id"]}});
    // The check for the last workspace comes before the look-up, so even an unknown id gets this
    // message.
    EXPECT_EQ(rt.error("delete_workspace", {{"workspaceId", "anything"}}), "cannot delete the only workspace");
}

TEST_F(WorkspaceCommands, ActivePointerIsRepairedWhenStale) {
    // The stored id differs from the real one only in letter case, which is enough to make it
    // match no workspace.
    rt.kb().meta_set("identity.active_workspace_id", "WS_DEFAULT");
    EXPECT_EQ(rt.ok("get_active_workspace_id"), "ws_default");
    // Reading the active workspace also writes the corrected id back, so the repair lasts. A meta
    // key without a value reads as nullopt.
    EXPECT_EQ(rt.kb().meta_get("identity.active_workspace_id"), "ws_default");
    EXPECT_EQ(rt.kb().meta_get("identity.never_written"), std::nullopt);
}

TEST_F(WorkspaceCommands, DeletingAWorkspaceTakesItsProfiles) {
    const std::string id = rt.ok("create_workspace", {{"name", "Temp"}})["workspace_id"];
    rt.ok("register_connection_profile", {{"workspaceId", id}, {"profileKey", "pg"}, {"label", "PG"},
                                          {"provider", "postgres"}, {"publicConfigJson", "{}"}, {"hasSecret", false}});
    rt.ok("delete_workspace", {{"workspaceId", id}});
    // Listing does not check that the workspace exists; rows left behind under its id would show
    // up here.
    EXPECT_EQ(rt.ok("list_connection_profiles", {{"workspaceId", id}}), Json::array());
}

TEST_F(WorkspaceCommands, ProfilesRegisterListTouchForget) {
    const Json args = {{"profileKey", "pg:main"}, {"label", "Main"},          {"provider", "Postgres"},
                       {"publicConfigJson", ""},  {"hasSecret", true}};
    const Json first = rt.ok("register_connection_profile", args);  // no workspaceId: the active one
    EXPECT_EQ(first["workspace_id"], "ws_default");
    EXPECT_EQ(first["has_secret"], 1);
    EXPECT_EQ(first["public_config_json"], "");
    // The provider keeps the spelling it was registered with; it is not lower-cased for storage.
    EXPECT_EQ(first["provider"], "Postgres");
    EXPECT_EQ(first["last_used_at"], nullptr);

    Json again = args;
    again["label"] = "Renamed";
    again["hasSecret"] = false;
    const Json second = rt.ok("register_connection_profile", again);
    // Registering a known key in the same workspace updates the row: the id and creation time
    // stay, while label and secret flag take the new values.
    EXPECT_EQ(second["profile_id"], first["profile_id"]);
    EXPECT_EQ(second["created_at"], first["created_at"]);
    EXPECT_EQ(second["label"], "Renamed");
    EXPECT_EQ(second["has_secret"], 0);

    const std::string other = rt.ok("create_workspace", {{"name", "Other"}})["workspace_id"];
    Json elsewhere = args;
    elsewhere["workspaceId"] = other;
    // The key is unique per workspace, so the same key elsewhere makes a separate profile.
    EXPECT_NE(rt.ok("register_connection_profile", elsewhere)["profile_id"], first["profile_id"]);
    elsewhere["workspaceId"] = "ws_missing";
    EXPECT_EQ(rt.error("register_connection_profile", elsewhere), "workspace not found");

    // Most recently used first.
    Json b = args;
    b["profileKey"] = "b";
    rt.ok("register_connection_profile", b);
    {
        auto conn = rt.kb().acquire();
        // Moves all rows into the past, so that the touch below yields a clearly newer time.
        // Otherwise rows written within the same second could tie and the order would be left to
        // chance.
        conn->execute("UPDATE connection_profiles SET updated_at = '2020-01-01 00:00:00'");
    }
    rt.ok("touch_connection_profile", {{"profileKey", "b"}});
    const Json listed = rt.ok("list_connection_profiles");
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]["profile_key"], "b");
    EXPECT_NE(listed[0]["last_used_at"], nullptr);

    EXPECT_EQ(rt.ok("list_connection_profiles", {{"workspaceId", "nowhere"}}), Json::array());
    // Touching or forgetting an unknown key is a quiet no-op with a null answer.
    EXPECT_EQ(rt.ok("touch_connection_profile", {{"profileKey", "none"}}), nullptr);
    EXPECT_EQ(rt.ok("forget_connection_profile", {{"profileKey", "none"}}), nullptr);
    rt.ok("forget_connection_profile", {{"profileKey", "b"}});
    EXPECT_EQ(rt.ok("list_connection_profiles").size(), 1u);
    // The workspace "Other" still has its own profile, untouched by what was forgotten in the
    // default one.
    EXPECT_EQ(rt.ok("list_connection_profiles", {{"workspaceId", other}}).size(), 1u);

    // Label, provider and more are missing, but the message names just the label.
    EXPECT_EQ(rt.error("register_connection_profile", {{"profileKey", "x"}}),
              "invalid args `label` for command `register_connection_profile`: command register_connection_profile "
              "missing required key label");
}

// Another writer registers the same new key between this registration's look-up and its insert
// (played by a trigger): the registration updates that row instead of failing on the key.
TEST_F(WorkspaceCommands, ARegistrationThatLosesTheFirstInsertUpdatesTheWinner) {
    {
        auto conn = rt.kb().acquire();
        // The trigger slips the rival row in just before the command's own insert, after its
        // look-up has found none. The NOT EXISTS condition limits it to the time before such a row
        // exists, so there is one winner.
        conn->exec("CREATE TRIGGER other_writer BEFORE INSERT ON connection_profiles "
                   "WHEN NEW.profile_key = 'race' AND NOT EXISTS "
                   "(SELECT 1 FROM connection_profiles WHERE profile_key = 'race') BEGIN "
                   "INSERT INTO connection_profiles (profile_id, workspace_id, profile_key, label, provider) "
                   "VALUES ('cp_winner', NEW.workspace_id, 'race', 'First', 'postgres'); END");
    }
    const Json row = rt.ok("register_connection_profile", {{"profileKey", "race"}, {"label", "Second"},
                                                           {"provider", "trino"}, {"publicConfigJson", "{}"},
                                                           {"hasSecret", true}});
    // The id comes from the rival row, while label, provider and secret flag come from this call:
    // the losing insert turned into an update.
    EXPECT_EQ(row["profile_id"], "cp_winner");
    EXPECT_EQ(row["label"], "Second");
    EXPECT_EQ(row["provider"], "trino");
    EXPECT_EQ(row["has_secret"], 1);
    EXPECT_EQ(rt.ok("list_connection_profiles").size(), 1u);
}

TEST_F(WorkspaceCommands, UserIdentity) {
    const Json fresh = rt.ok("get_user_identity");
    EXPECT_EQ(fresh["mode"], "local");
    EXPECT_EQ(fresh["user_id"].get<std::string>().substr(0, 5), "user_");
    EXPECT_EQ(fresh["display_name"], nullptr);
    EXPECT_EQ(fresh["session"], nullptr);
    EXPECT_EQ(fresh["active_workspace_id"], "ws_default");
    // The generated id is stored on first use, so later calls return the same one.
    EXPECT_EQ(rt.ok("get_user_identity")["user_id"], fresh["user_id"]);

    EXPECT_EQ(rt.ok("update_user_identity", {{"displayName", "  Ana  "}})["display_name"], "Ana");
    // A blank name is trimmed to an empty string, which counts as a value and is not turned into
    // null.
    EXPECT_EQ(rt.ok("update_user_identity", {{"displayName", " "}})["display_name"], "");
    // Both values sit exactly at their limits, again counted in characters: 120 Cyrillic letters
    // take 240 bytes.
    EXPECT_EQ(rt.ok("update_user_identity", {{"displayName", repeat("\u0436", 120)}, {"email", repeat("e", 200)}})["email"],
              repeat("e", 200));
    // A refused e-mail leaves the display name of the same call unwritten.
    EXPECT_EQ(rt.error("update_user_identity", {{"displayName", "Bo"}, {"email", repeat("e", 201)}}),
              "email is too long (max 200 chars)");
    EXPECT_EQ(rt.error("update_user_identity", {{"displayName", repeat("n", 121)}}),
              "display name is too long (max 120 chars)");
    // Null means leave as it is, so this call reads back what is stored: still the 120 letters,
    // neither "Bo" nor the refused longer name.
    const Json now = rt.ok("update_user_identity", {{"displayName", nullptr}, {"email", nullptr}});
    EXPECT_EQ(now["display_name"], repeat("\u0436", 120));

    // An attached sign-in session supplies the person; a dangling pointer falls back.
    {
        auto conn = rt.kb().acquire();
        conn->execute("INSERT INTO identity_sessions (session_id, user_id, subject, issuer, email, display_name, "
                      "id_token_hash, expires_at) VALUES ('s1', 'user_oidc_1', 'sub', 'iss', 'a@b', 'Ana', 'h', "
                      "'2000-01-01T00:00:00+00:00')");
    }
    // The mode and the session pointer are set separately, and the person comes from the session
    // row the pointer names.
    rt.kb().meta_set("identity.mode", "oidc");
    rt.kb().meta_set("identity.oidc.current_session", "s1");
    const Json signed_in = rt.ok("get_user_identity");
    EXPECT_EQ(signed_in["user_id"], "user_oidc_1");
    EXPECT_EQ(signed_in["session"]["session_id"], "s1");
    rt.kb().meta_set("identity.oidc.current_session", "gone");
    // With the pointer leading nowhere, the local user id from the start of the test is returned
    // again.
    EXPECT_EQ(rt.ok("get_user_identity")["user_id"], fresh["user_id"]);
    rt.kb().meta_set("identity.mode", "OIDC");
    EXPECT_EQ(rt.ok("get_user_identity")["mode"], "OIDC");
}

TEST(NewId, Form) {
    // The first number is written in hex without padding, the second padded to 16 digits: 255 and
    // 1 give ff followed by 0000000000000001.
    EXPECT_EQ(format_id("ws", 255, 1), "ws_ff0000000000000001");
    // A negative first number is treated as zero and gives a single 0, so 17 zeros follow the
    // prefix.
    EXPECT_EQ(format_id("cp", -5, 0), "cp_00000000000000000");
    const std::string id = new_id("ws");
    // Three characters for "ws_", eleven hex digits for the first number and sixteen for the
    // second. As the first is not padded, the total holds only while that number needs eleven
    // digits.
    EXPECT_EQ(id.size(), 3u + 11 + 16);
    EXPECT_NE(id, new_id("ws"));
}

}  // namespace
}  // namespace varnoth
