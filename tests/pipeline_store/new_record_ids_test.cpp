// Records the page creates under an id typed or prefilled in its form: pipeline specs (saved, or
// stored by a run of a new draft), data-quality rules, policy tags, agent policies and run targets. The page
// checks the id against what the list command returns; past that list, the back end refuses an id
// another record holds when the save says it creates, and an edit still saves.
#include "support/kb_command_test.hpp"

#include <functional>

namespace varnoth::testing {
namespace {

using NewRecordIds = KbCommandTest;

struct Store {
    const char* table;
    const char* id_column;
    const char* list;       // the list command, which the page reads with `shown` rows at most
    std::int64_t shown;
    const char* id_key;     // the list row's id key
    std::function<Json(const std::string& id, const std::string& name, bool create)> save;
    const char* command;
};

const Json kSpec = {{"version", 2}, {"nodes", {{{"id", "a"}, {"kind", "sql"}, {"sql", "select 1"}}}}};

const Store kStores[] = {
    {"pipeline_specs", "pipeline_id", "list_pipeline_specs", 1000, "pipeline_id",
     [](const std::string& id, const std::string& name, bool create) {
         return Json{{"pipelineId", id}, {"name", name}, {"specJson", kSpec.dump()}, {"create", create}};
     },
     "upsert_pipeline_spec"},
    {"dq_rules", "rule_id", "list_dq_rules", 1000, "rule_id",
     [](const std::string& id, const std::string& name, bool create) {
         return Json{{"ruleId", id}, {"name", name}, {"ruleJson", R"({"assertion_sql": "SELECT 1", "expectations": []})"},
                     {"create", create}};
     },
     "upsert_dq_rule"},
    {"governance_policy_tags", "tag_id", "list_policy_tags", 1000, "tag_id",
     [](const std::string& id, const std::string& name, bool create) {
         return Json{{"tagId", id}, {"name", name}, {"create", create}};
     },
     "upsert_policy_tag"},
    {"agent_policies", "policy_id", "list_agent_policies", 200, "policyId",
     [](const std::string& id, const std::string& name, bool create) {
         return Json{{"input", {{"policyId", id}, {"name", name}, {"policyJson", "{}"}}}, {"create", create}};
     },
     "upsert_agent_policy"},
    {"run_targets", "run_target_id", "list_run_targets", 500, "run_target_id",
     [](const std::string& id, const std::string& name, bool create) {
         return Json{{"runTargetId", id}, {"kind", "local_stub"}, {"name", name}, {"configJson", "{}"}, {"create", create}};
     },
     "upsert_run_target"},
};

TEST_F(NewRecordIds, AnIdPastTheListIsRefusedToANewRecordAndAnEditStillSaves) {
    for (const Store& s : kStores) {
        SCOPED_TRACE(s.command);
        ok(s.command, s.save("held", "Held", false));
        // As many newer records as the page's list shows, so the held one is not among them.
        {
            auto conn = kb_->acquire();
            conn->execute(std::string("UPDATE ") + s.table + " SET " +
                          (std::string(s.table) == "governance_policy_tags" ? "created_at" : "updated_at") +
                          " = '2000-01-01 00:00:00'");
        }
        for (std::int64_t i = 0; i < s.shown; ++i)
            ok(s.command, s.save("other_" + std::to_string(i), i == 0 ? "" : "Other " + std::to_string(i), true));
        bool listed = false;
        for (const Json& row : ok(s.list, {{"limit", s.shown}})) listed = listed || row[s.id_key] == "held";
        EXPECT_FALSE(listed) << "the page's list would show the held record";

        EXPECT_EQ(error(s.command, s.save("held", "New", true)), "held is already used by Held.");
        // A holder without a name is named by its id.
        EXPECT_EQ(error(s.command, s.save("other_0", "New", true)), "other_0 is already used by other_0.");
        auto name = [&] {
            auto conn = kb_->acquire();
            return conn->query_text(std::string("SELECT name FROM ") + s.table + " WHERE " + s.id_column + " = 'held'")
                .value_or("<none>");
        };
        EXPECT_EQ(name(), "Held");
        ok(s.command, s.save("held", "Edited", false));
        EXPECT_EQ(name(), "Edited");
    }
}

// A run of a draft the editor has not stored yet stores it first, as a new pipeline.
TEST_F(NewRecordIds, ARunOfANewDraftDoesNotStoreItOverAnotherPipeline) {
    ok("upsert_pipeline_spec", {{"pipelineId", "held"}, {"name", "Held"}, {"specJson", kSpec.dump()}});
    const Json run = {{"pipelineId", "held"}, {"dryRun", true}, {"specJson", kSpec.dump()}, {"pipelineName", "Draft"},
                      {"create", true}};
    EXPECT_EQ(error("run_pipeline_phase3_stub", run), "failed to persist draft before run: held is already used by Held.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM pipeline_specs WHERE name = 'Held'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM pipeline_runs"), 0);
}

}  // namespace
}  // namespace varnoth::testing
