// Workspace memory facts (with who may write the governance scope) and workspace LLM settings.
#include "docs_fixture.hpp"
#include "memory/workspace_docs_store.hpp"
#include "workspace_docs/memory_facts.hpp"

namespace varnoth::testing {
namespace {

using FactsTest = DocsTest;

// A null workspace leaves workspaceId out of the arguments, so the command itself picks the
// workspace. Tests that pass an id aim at that one. The helper is a free function, so ok has to
// stay callable without a fixture object.
Json upsert(const Json& input, const Json& workspace = nullptr) {
    Json args = {{"input", input}};
    if (!workspace.is_null()) args["workspaceId"] = workspace;
    return DocsTest::ok("upsert_workspace_memory_fact", args);
}

TEST_F(FactsTest, UpsertAppliesDefaultsAndReplacesOnTheSameKey) {
    // Scope is left out to show its default. The evidence is plain words, not JSON, and comes back
    // unchanged, so the field is kept as text in spite of its name.
    const Json first = upsert({{"key", "k"}, {"valueText", "v1"}, {"decidedBy", "me"}, {"expiresAt", "2030"},
                               {"evidenceJson", "plain words"}});
    EXPECT_EQ(first["scope"], "default");
    EXPECT_EQ(first["evidenceJson"], "plain words");
    EXPECT_EQ(first["workspaceId"], "ws_default");
    std::vector<std::string> keys;
    // The comparison covers the order of the keys too: the row must list them as written here, not
    // sorted by name.
    for (const auto& [key, _] : first.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "workspaceId", "scope", "key", "valueText", "decidedBy",
                                              "evidenceJson", "expiresAt", "createdAt", "updatedAt"}));

    // A null scope counts as the default one, so this call meets the row written above and keeps
    // its id and createdAt. The optional fields do not survive the rewrite: those not given again
    // fall back to "{}" or null, so a caller must resend what it wants to keep.
    const Json second = upsert({{"key", "k"}, {"valueText", "v2"}, {"scope", nullptr}});
    EXPECT_EQ(second["id"], first["id"]);
    EXPECT_EQ(second["createdAt"], first["createdAt"]);
    EXPECT_EQ(second["valueText"], "v2");
    EXPECT_EQ(second["evidenceJson"], "{}");
    EXPECT_TRUE(second["decidedBy"].is_null());
    EXPECT_TRUE(second["expiresAt"].is_null());

    // The same key in another workspace is a separate fact with its own id.
    const Json other = upsert({{"key", "k"}, {"valueText", "v"}}, add_workspace("ws_other"));
    EXPECT_NE(other["id"], first["id"]);
    // Empty texts are accepted for key and value. The decidedBy text is one byte over kLimit and
    // still passes, so that field is not held to this limit.
    const Json empty = upsert({{"key", ""}, {"valueText", ""}, {"decidedBy", bytes(kLimit + 1)}});
    EXPECT_EQ(empty["key"], "");

    // Scope and value are both one byte too long, and the error names the scope, which fixes the
    // order of the two size checks.
    EXPECT_EQ(error("upsert_workspace_memory_fact",
                    {{"input", {{"key", "k"}, {"valueText", bytes(kLimit + 1)}, {"scope", bytes(kLimit + 1)}}}}),
              size_error("workspace_memory.scope", kLimit + 1));
    // The limit is inclusive: 262144 bytes are stored, and the next call with 262145 is refused.
    upsert({{"key", "big"}, {"valueText", bytes(kLimit)}});
    EXPECT_EQ(error("upsert_workspace_memory_fact", {{"input", {{"key", "k"}, {"valueText", bytes(kLimit + 1)}}}}),
              size_error("workspace_memory.value_text", kLimit + 1));
    EXPECT_EQ(error("upsert_workspace_memory_fact", {{"input", {{"key", "k"}}}}),
              "invalid args `input` for command `upsert_workspace_memory_fact`: missing field `valueText`");
    // An unknown workspace is refused by the foreign key, and the database's own message reaches
    // the caller unchanged.
    EXPECT_EQ(error("upsert_workspace_memory_fact", {{"input", {{"key", "k"}, {"valueText", "v"}}},
                                                     {"workspaceId", "ws_none"}}),
              "FOREIGN KEY constraint failed");
}

TEST_F(FactsTest, ListOrdersByLastWriteAndClampsTheLimit) {
    {
        // The block gives up the connection before the commands below run.
        auto conn = kb_->acquire();
        // The rows are written straight into the table so that their times are fixed: k1 gets
        // 00:01 and k520 gets 08:40 on 2020-01-01. 520 rows are more than the largest list size
        // tested below, so the upper clamp can be seen.
        conn->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 520) "
                   "INSERT INTO workspace_memory_facts (workspace_id, key, value_text, updated_at) "
                   "SELECT 'ws_default', 'k' || i, 'v', datetime('2020-01-01', '+' || i || ' minutes') FROM n");
    }
    EXPECT_EQ(ok("list_workspace_memory_facts")[0]["key"], "k520");
    // k1 had the oldest time and was inserted first. Leading the list after a rewrite shows that
    // the order follows updated_at, not the order of insertion.
    upsert({{"key", "k1"}, {"valueText", "again"}});  // written now: first
    EXPECT_EQ(ok("list_workspace_memory_facts", {{"limit", 1}})[0]["key"], "k1");

    // The limit is held as Json so that a case can pass null as well as a number.
    struct LimitCase {
        Json limit;
        std::size_t size;
    };
    // Null gives the default of 64, 0 and -5 are raised to 1, and 10000 is cut to 500 although 520
    // rows exist.
    for (const LimitCase& c : {LimitCase{nullptr, 64}, LimitCase{0, 1}, LimitCase{-5, 1}, LimitCase{10000, 500}})
        EXPECT_EQ(ok("list_workspace_memory_facts", {{"limit", c.limit}}).size(), c.size) << c.limit;
    // Reading an unknown workspace gives an empty list, while writing to one fails on the foreign
    // key.
    EXPECT_EQ(ok("list_workspace_memory_facts", {{"workspaceId", "ws_none"}}), Json::array());
}

TEST_F(FactsTest, DeleteOnlyInItsWorkspaceAndOnce) {
    const std::string other = add_workspace("ws_other");
    const Json fact = upsert({{"key", "k"}, {"valueText", "v"}});
    // A fact is found by its id and workspace together. With the wrong workspace nothing matches,
    // which is reported as false and not as an error, and the next call can still delete the row.
    EXPECT_EQ(ok("delete_workspace_memory_fact", {{"id", fact["id"]}, {"workspaceId", other}}), false);
    EXPECT_EQ(ok("delete_workspace_memory_fact", {{"id", fact["id"]}}), true);
    EXPECT_EQ(ok("delete_workspace_memory_fact", {{"id", fact["id"]}}), false);

    // The default workspace's fact is gone by now, so this is the only row left. The final count
    // of zero therefore shows that deleting a workspace takes its facts with it.
    upsert({{"key", "k"}, {"valueText", "v"}}, other);
    {
        auto conn = kb_->acquire();
        conn->execute("DELETE FROM workspaces WHERE workspace_id = ?1", {other});
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM workspace_memory_facts"), 0);
}

// The local role that approvals read: the page may set it, the paths acting for the user may not.
TEST_F(FactsTest, GovernanceScopeIsWrittenOnlyFromThePage) {
    // The command acts for the page, so the governance write passes. The stored row is also the
    // target of the refused deletes below.
    const Json role = upsert({{"scope", "governance"}, {"key", "local_rbac_role"}, {"valueText", "approver"}});
    EXPECT_EQ(role["valueText"], "approver");

    // The same fact is now sent to the function below the command, where the origin can be chosen.
    MemoryFactInput input;
    input.scope = "governance";
    input.key = "local_rbac_role";
    input.value_text = "approver";
    // Both ways of changing the role are tried for each origin: overwriting it and deleting it.
    for (WriteOrigin origin : {WriteOrigin::agent_tool, WriteOrigin::workspace_sync, WriteOrigin::mcp_endpoint}) {
        SCOPED_TRACE(std::string(write_origin_name(origin)));
        try {
            // The call sits in a try block because the message is checked as well as the type. If
            // nothing is thrown, the failure is recorded and the loop goes on to the remaining
            // origins.
            upsert_memory_fact(*kb_, "ws_default", input, origin);
            ADD_FAILURE() << "governance write was accepted";
        } catch (const InvalidInput& e) {
            EXPECT_NE(std::string(e.what()).find("governance scope"), std::string::npos);
        }
        // The delete carries only an id, not a scope. It must be refused too, or a path that may
        // not set the role could still remove it.
        EXPECT_THROW(delete_memory_fact(*kb_, "ws_default", role["id"], origin), InvalidInput);
    }
    // The same origin may write another scope, so the refusal above depends on the scope and not
    // on the agent alone.
    input.scope = "dq_rules";
    EXPECT_EQ(upsert_memory_fact(*kb_, "ws_default", input, WriteOrigin::agent_tool).scope, "dq_rules");
    // The two rows are the role and the dq_rules fact: no refused delete removed the role.
    EXPECT_EQ(ok("list_workspace_memory_facts").size(), 2u);
    EXPECT_TRUE(delete_memory_fact(*kb_, "ws_default", role["id"], WriteOrigin::page));
}

// Finalizing a promotion opens on the gate evidence, so no caller of the generic command, the page
// included, can write it: only approving a dq_gate proposal does.
TEST_F(FactsTest, GateEvidenceScopeIsWrittenByNoOrigin) {
    // The evidence is well-formed JSON, so the refusal does not come from a malformed text.
    MemoryFactInput input;
    input.scope = "dq_gate_evidence";
    input.key = "p1";
    input.value_text = "approved_dq_gate";
    input.evidence_json = R"({"proposalId":1,"validated":{"status":"pass","evidence_count":1}})";
    // Unlike in the governance test, the page is among the refused origins.
    for (WriteOrigin origin :
         {WriteOrigin::page, WriteOrigin::agent_tool, WriteOrigin::workspace_sync, WriteOrigin::mcp_endpoint}) {
        SCOPED_TRACE(std::string(write_origin_name(origin)));
        EXPECT_THROW(upsert_memory_fact(*kb_, "ws_default", input, origin), InvalidInput);
    }
    // The command gives the same refusal, here with the full text its caller sees.
    EXPECT_EQ(error("upsert_workspace_memory_fact",
                   {{"input", {{"scope", "dq_gate_evidence"}, {"key", "p1"}, {"valueText", "x"}}}}),
              "The dq_gate_evidence scope is written only by approving a dq_gate proposal");
    EXPECT_EQ(ok("list_workspace_memory_facts").size(), 0u);
}

using LlmSettingsTest = DocsTest;

TEST_F(LlmSettingsTest, SeededRowThenSavedValues) {
    // The default workspace has its settings before anything is saved. Offline is read back as the
    // integer 0, although it is given as a boolean.
    const Json seeded = ok("get_workspace_llm_settings");
    EXPECT_EQ(seeded["workspaceId"], "ws_default");
    EXPECT_EQ(seeded["adapterId"], "inherit");
    EXPECT_EQ(seeded["accuracyMode"], "balanced");
    EXPECT_EQ(seeded["offline"], 0);

    struct Case {
        Json input;
        Json offline;
    };
    // The order of the cases matters: the null comes right after true has stored 1, so reading 0
    // shows that null resets the flag and does not keep the old value. Empty texts are accepted
    // for both names.
    for (const Case& c : {Case{{{"adapterId", "a"}, {"accuracyMode", "m"}}, 0},
                          Case{{{"adapterId", "a"}, {"accuracyMode", "m"}, {"offline", true}}, 1},
                          Case{{{"adapterId", ""}, {"accuracyMode", ""}, {"offline", nullptr}}, 0}}) {
        const Json row = ok("upsert_workspace_llm_settings", {{"input", c.input}});
        EXPECT_EQ(row["adapterId"], c.input["adapterId"]);
        EXPECT_EQ(row["offline"], c.offline);
        // The saved row is returned exactly as a later read gives it, updatedAt included.
        EXPECT_EQ(ok("get_workspace_llm_settings"), row);
    }
    std::vector<std::string> keys;
    for (const auto& [key, _] : seeded.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"workspaceId", "adapterId", "accuracyMode", "offline", "updatedAt"}));
}

TEST_F(LlmSettingsTest, WorkspaceCreatedWhileRunningReadsDefaults) {
    const std::string ws = add_workspace("ws_new");
    // A workspace inserted this way has no settings row yet, so the values read below cannot come
    // from a stored one.
    EXPECT_EQ(count("SELECT COUNT(*) FROM workspace_llm_settings WHERE workspace_id = 'ws_new'"), 0);
    // Calls without a workspaceId follow the active workspace in schema_meta, so the read and the
    // save below go to ws_new.
    switch_to(ws);
    const Json row = ok("get_workspace_llm_settings");
    EXPECT_EQ(row["workspaceId"], ws);
    EXPECT_EQ(row["adapterId"], "inherit");
    ok("upsert_workspace_llm_settings", {{"input", {{"adapterId", "x"}, {"accuracyMode", "fast"}}}});
    EXPECT_EQ(ok("get_workspace_llm_settings", {{"workspaceId", ws}})["adapterId"], "x");
    // The save for ws_new leaves the default workspace's settings as they were.
    EXPECT_EQ(ok("get_workspace_llm_settings", {{"workspaceId", "ws_default"}})["adapterId"], "inherit");
}

TEST_F(LlmSettingsTest, Errors) {
    // Defaults are given only for a workspace that exists. For an unknown one the read fails, and
    // the count after it shows that the attempt leaves no row behind.
    EXPECT_EQ(error("get_workspace_llm_settings", {{"workspaceId", "ws_none"}}),
              "no rows returned by a query that expected to return at least one row");
    EXPECT_EQ(count("SELECT COUNT(*) FROM workspace_llm_settings WHERE workspace_id = 'ws_none'"), 0);
    EXPECT_EQ(error("upsert_workspace_llm_settings",
                    {{"input", {{"adapterId", "a"}, {"accuracyMode", "m"}}}, {"workspaceId", "ws_none"}}),
              "FOREIGN KEY constraint failed");

    ok("upsert_workspace_llm_settings", {{"input", {{"adapterId", bytes(kLimit)}, {"accuracyMode", "m"}}}});
    // Both texts are too long and the adapter id is named, so it is checked first.
    EXPECT_EQ(error("upsert_workspace_llm_settings",
                    {{"input", {{"adapterId", bytes(kLimit + 1)}, {"accuracyMode", bytes(kLimit + 1)}}}}),
              size_error("workspace_llm_settings.adapter_id", kLimit + 1));
    EXPECT_EQ(error("upsert_workspace_llm_settings", {{"input", {{"adapterId", "a"}, {"accuracyMode", bytes(kLimit + 1)}}}}),
              size_error("workspace_llm_settings.accuracy_mode", kLimit + 1));
    // The "m" comes from the accepted save above; neither refused save touched the row.
    EXPECT_EQ(ok("get_workspace_llm_settings")["accuracyMode"], "m");

    // The detail is the part of the message that follows the prefix shared by these cases.
    struct Bad {
        Json args;
        std::string detail;
    };
    // The last case gives offline as 1. The row shows the flag as an integer, but the input takes
    // only a boolean, so a row that was read cannot be sent back as it is.
    for (const Bad& c : {Bad{Json::object(), "command upsert_workspace_llm_settings missing required key input"},
                         Bad{{{"input", {{"adapterId", "a"}}}}, "missing field `accuracyMode`"},
                         Bad{{{"input", {{"adapterId", "a"}, {"accuracyMode", "m"}, {"offline", 1}}}},
                             "invalid type: integer `1`, expected a boolean"}})
        EXPECT_EQ(error("upsert_workspace_llm_settings", c.args),
                  "invalid args `input` for command `upsert_workspace_llm_settings`: " + c.detail);
}

}  // namespace
}  // namespace varnoth::testing
