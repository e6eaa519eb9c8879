// SQL workbench queries, the query-job audit list, saved questions, collections and logical views;
// views on the real embedded engine and the real PostgreSQL.
#include "bi/bi_fixture.hpp"
#include "memory/temp_dir.hpp"
#include "query_engine/pg_test_server.hpp"

#include <unistd.h>

#include <fstream>
#include <set>

namespace varnoth::testing {
namespace {

class SavedContent : public BiTest {
protected:
    std::int64_t save_query(const Json& payload) { return ok("sql_lab_save_query", {{"payload", payload}}); }
    Json question(const std::string& id, const Json& extra = Json::object()) {
        Json args = {{"questionId", id}, {"title", "T"}, {"sqlText", "select 1"}, {"questionSpecJson", "{nope"}};
        args.update(extra);
        return ok("upsert_saved_question", args);
    }
    Json view(const std::string& id, const std::string& name, const Json& extra = Json::object()) {
        Json args = {{"viewId", id}, {"name", name}, {"sqlDefinition", "SELECT 1 AS id"}};
        args.update(extra);
        return ok("upsert_logical_view", args);
    }
    void seed(const std::string& sql_for_i, int n) {
        exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(n) + ") " +
             sql_for_i);
    }
};

TEST_F(SavedContent, SqlLabSavesInsertOrUpdateByPositiveId) {
    const Json body = {{"name", ""}, {"tags", Json::array()}, {"sql", ""}};
    std::vector<std::int64_t> ids = {save_query(body)};
    for (const Json& id : {Json(nullptr), Json(0), Json(-5)}) {
        Json payload = body;
        payload["id"] = id;
        ids.push_back(save_query(payload));
    }
    EXPECT_EQ(std::set<std::int64_t>(ids.begin(), ids.end()).size(), 4u);
    Json stored = ok("sql_lab_get_saved_query", {{"id", ids[0]}});
    EXPECT_EQ(stored["tags_json"], "[]");
    EXPECT_EQ(stored["created_at_ms"], stored["updated_at_ms"]);

    exec("UPDATE sql_lab_saved_queries SET created_at_ms = 5, updated_at_ms = 5");
    EXPECT_EQ(save_query({{"id", ids[1]}, {"name", "Top"}, {"tags", {"a", "b"}}, {"sql", "select 2"}}), ids[1]);
    Json updated = ok("sql_lab_get_saved_query", {{"id", ids[1]}});
    EXPECT_EQ(updated["tags_json"], R"(["a","b"])");
    EXPECT_EQ(updated["created_at_ms"], 5);
    EXPECT_GT(updated["updated_at_ms"].get<std::int64_t>(), 5);
    EXPECT_EQ(ok("sql_lab_list_saved_queries")[0]["id"], ids[1]);

    EXPECT_EQ(error("sql_lab_save_query", {{"payload", {{"id", 999}, {"name", "n"}, {"tags", Json::array()},
                                                        {"sql", "s"}}}}),
              "Saved query id 999 not found");
    EXPECT_EQ(count("SELECT COUNT(*) FROM sql_lab_saved_queries"), 4);
    EXPECT_TRUE(ok("sql_lab_get_saved_query", {{"id", 999}}).is_null());
    EXPECT_TRUE(ok("sql_lab_delete_saved_query", {{"id", 999}}).is_null());
    ok("sql_lab_delete_saved_query", {{"id", ids[0]}});
    EXPECT_TRUE(ok("sql_lab_get_saved_query", {{"id", ids[0]}}).is_null());

    const std::pair<Json, const char*> refused[] = {
        {{{"name", "n"}, {"sql", "s"}}, "missing field `tags`"},
        {{{"name", "n"}, {"tags", {1}}, {"sql", "s"}}, "invalid type: integer `1`, expected a string"},
        {{{"name", "n"}, {"tags", "a"}, {"sql", "s"}}, "invalid type: string \"a\", expected a sequence"},
        {{{"tags", Json::array()}, {"sql", "s"}}, "missing field `name`"},
    };
    for (const auto& [payload, want] : refused)
        EXPECT_EQ(error("sql_lab_save_query", {{"payload", payload}}),
                  std::string("invalid args `payload` for command `sql_lab_save_query`: ") + want)
            << payload.dump();
}

TEST_F(SavedContent, ListsClampTheirLimits) {
    seed("INSERT INTO sql_lab_saved_queries (name, tags_json, sql_text, created_at_ms, updated_at_ms) "
         "SELECT 'q' || i, '[]', 's', i, i FROM n",
         600);
    seed("INSERT INTO query_job_audit (job_id, status, sql_preview, created_at_ms, updated_at) "
         "SELECT 'j' || i, 'done', 's', i, '2024-01-01' FROM n",
         1200);
    const std::tuple<const char*, const char*, Json, std::size_t> cases[] = {
        {"sql_lab_list_saved_queries", "default", Json::object(), 100},
        {"sql_lab_list_saved_queries", "zero", {{"limit", 0}}, 1},
        {"sql_lab_list_saved_queries", "negative", {{"limit", -3}}, 1},
        {"sql_lab_list_saved_queries", "huge", {{"limit", 100'000}}, 500},
        {"list_query_job_audit", "default", Json::object(), 100},
        {"list_query_job_audit", "zero", {{"limit", 0}}, 1},
        {"list_query_job_audit", "huge", {{"limit", 100'000}}, 1000},
    };
    for (const auto& [command, label, args, want] : cases) EXPECT_EQ(ok(command, args).size(), want) << command << label;
    EXPECT_EQ(ok("sql_lab_list_saved_queries", {{"limit", 1}})[0]["name"], "q600");
    Json newest = ok("list_query_job_audit", {{"limit", 1}})[0];
    EXPECT_EQ(newest, Json::parse(R"({"job_id":"j1200","status":"done","sql_preview":"s","created_at_ms":1200,)"
                                  R"("started_at_ms":null,"finished_at_ms":null,"queue_wait_ms":null,"execution_ms":null,)"
                                  R"("total_duration_ms":null,"error":null,"updated_at":"2024-01-01"})"));
}

TEST_F(SavedContent, QuestionsReplaceEveryFieldAndFilterByExactCollection) {
    Json first = question("q1", {{"owner", "Bo"}, {"collectionId", "c1"}, {"datasetId", "d"}});
    EXPECT_EQ(first["question_spec_json"], "{nope");
    exec("UPDATE saved_questions SET created_at = '2020-01-01 00:00:00', updated_at = '2020-01-01 00:00:00'");
    Json second = question("q1", {{"title", "New"}, {"sqlText", "select 2"}});
    EXPECT_EQ(second["title"], "New");
    EXPECT_EQ(second["sql_text"], "select 2");
    for (const char* cleared : {"owner", "collection_id", "dataset_id"}) EXPECT_TRUE(second[cleared].is_null()) << cleared;
    EXPECT_EQ(second["created_at"], "2020-01-01 00:00:00");
    EXPECT_NE(second["updated_at"], "2020-01-01 00:00:00");

    question("in_c", {{"collectionId", "nowhere"}});
    question("in_empty", {{"collectionId", ""}});
    EXPECT_EQ(ok("list_saved_questions", {{"collectionId", "nowhere"}}).size(), 1u);
    Json empty = ok("list_saved_questions", {{"collectionId", ""}});
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0]["question_id"], "in_empty");

    seed("INSERT INTO saved_questions (question_id, title, sql_text) SELECT 'bulk' || i, 't', 's' FROM n", 205);
    const std::pair<Json, std::size_t> limits[] = {
        {Json::object(), 200}, {{{"limit", 0}}, 0}, {{{"limit", -1}}, 208}, {{{"limit", 2}}, 2}};
    for (const auto& [args, want] : limits) EXPECT_EQ(ok("list_saved_questions", args).size(), want) << args.dump();
    EXPECT_EQ(error("list_saved_questions", {{"limit", 2.5}}),
              "invalid args `limit` for command `list_saved_questions`: invalid type: floating point `2.5`, expected i64");

    EXPECT_EQ(error("upsert_saved_question", {{"questionId", "q9"}, {"title", "t"}, {"sqlText", "s"}}),
              "invalid args `questionSpecJson` for command `upsert_saved_question`: command upsert_saved_question "
              "missing required key questionSpecJson");
    EXPECT_TRUE(ok("get_saved_question", {{"questionId", "q9"}}).is_null());
    EXPECT_TRUE(ok("delete_saved_question", {{"questionId", "q9"}}).is_null());
    ok("delete_saved_question", {{"questionId", "q1"}});
    EXPECT_TRUE(ok("get_saved_question", {{"questionId", "q1"}}).is_null());
}

TEST_F(SavedContent, CollectionsKeepAnyTreeAndNeverCascade) {
    EXPECT_EQ(ok("list_dashboard_collections", {{"limit", 1}}), Json::array());
    EXPECT_EQ(ok("upsert_dashboard_collection", {{"collectionId", "self"}, {"name", "S"}, {"parentId", "self"}})
                  ["parent_id"],
              "self");
    ok("upsert_dashboard_collection", {{"collectionId", "a"}, {"name", "Same"}, {"parentId", "b"}, {"description", "d"}});
    ok("upsert_dashboard_collection", {{"collectionId", "b"}, {"name", "Same"}, {"parentId", "a"}});
    ok("upsert_dashboard_collection", {{"collectionId", "child"}, {"name", "C"}, {"parentId", "a"}});
    exec("UPDATE dashboard_collections SET created_at = '2020-01-0' || (1 + (collection_id = 'a')) || ' 00:00:00'");
    question("q", {{"collectionId", "a"}});

    Json again = ok("upsert_dashboard_collection", {{"collectionId", "a"}, {"name", "Same"}, {"parentId", "b"}});
    EXPECT_TRUE(again["description"].is_null());
    EXPECT_EQ(again["created_at"], "2020-01-02 00:00:00");
    ok("delete_dashboard_collection", {{"collectionId", "a"}});
    EXPECT_TRUE(ok("delete_dashboard_collection", {{"collectionId", "a"}}).is_null());

    Json list = ok("list_dashboard_collections");
    ASSERT_EQ(list.size(), 3u);
    for (const Json& c : list) {
        if (c["collection_id"] == "self") continue;
        EXPECT_EQ(c["parent_id"], "a") << c.dump();
    }
    EXPECT_EQ(ok("list_saved_questions", {{"collectionId", "a"}}).size(), 1u);
}

TEST_F(SavedContent, ViewNamesAreUniqueExactlyAndUpsertsReplace) {
    view("v1", "Orders", {{"description", "d"}, {"datasetId", "ds"}});
    view("v2", "orders", {{"sqlDefinition", "not sql at all"}});
    const std::string taken = error("upsert_logical_view", {{"viewId", "v3"}, {"name", "Orders"}, {"sqlDefinition", "s"}});
    EXPECT_NE(taken.find("UNIQUE constraint failed: logical_views.name"), std::string::npos) << taken;
    EXPECT_NE(error("upsert_logical_view", {{"viewId", "v2"}, {"name", "Orders"}, {"sqlDefinition", "s"}})
                  .find("UNIQUE constraint failed"),
              std::string::npos);
    EXPECT_EQ(ok("list_logical_views").size(), 2u);
    EXPECT_EQ(ok("list_logical_views", {{"limit", 1}})[0]["sql_definition"].is_string(), true);

    exec("UPDATE logical_views SET created_at = '2020-01-01 00:00:00', updated_at = '2020-01-01 00:00:00'");
    Json renamed = view("v1", "Renamed");
    EXPECT_EQ(renamed["name"], "Renamed");
    EXPECT_TRUE(renamed["description"].is_null());
    EXPECT_TRUE(renamed["dataset_id"].is_null());
    EXPECT_EQ(renamed["created_at"], "2020-01-01 00:00:00");
    EXPECT_NE(renamed["updated_at"], "2020-01-01 00:00:00");
    EXPECT_EQ(ok("list_logical_views", {{"limit", 1}})[0]["view_id"], "v1");
    EXPECT_EQ(ok("list_logical_views", {{"limit", 0}}), Json::array());
    EXPECT_EQ(ok("list_logical_views", {{"limit", -1}}).size(), 2u);
    EXPECT_TRUE(ok("delete_logical_view", {{"viewId", "nope"}}).is_null());
    ok("delete_logical_view", {{"viewId", "v2"}});
    EXPECT_EQ(ok("list_logical_views").size(), 1u);
}

TEST_F(SavedContent, QueriesNamingAViewRunWithItOnTheEmbeddedEngine) {
    TempDir folder;
    std::ofstream(folder.path() / "orders.csv") << "id,amount\n1,3\n2,8\n3,9\n";
    ok("configure_local_engine", {{"path", folder.path().string()}});
    view("v", "big_orders", {{"sqlDefinition", "SELECT * FROM orders WHERE amount > 5"}});
    Json result = ok("execute_query", {{"sql", "SELECT count(*) AS n FROM big_orders"}});
    EXPECT_EQ(result["rows"], Json::parse("[[2]]"));
    ok("delete_logical_view", {{"viewId", "v"}});
    EXPECT_NE(error("execute_query", {{"sql", "SELECT count(*) AS n FROM big_orders"}}).find("big_orders"),
              std::string::npos);
}

TEST_F(SavedContent, QueriesNamingAViewRunWithItOnPostgres) {
    VARNOTH_TEST_PG_OR_SKIP(pg);
    ok("configure_postgres_engine", {{"host", pg->host}, {"port", pg->port}, {"database", pg->database},
                                     {"username", pg->user}, {"password", pg->password}, {"sslMode", "prefer"}});
    const std::string name = "bi_view_" + std::to_string(::getpid());
    view("v", name, {{"sqlDefinition", "SELECT 7 AS id UNION ALL SELECT 8"}});
    Json result = ok("execute_query", {{"sql", "SELECT sum(id) AS total FROM " + name}});
    EXPECT_EQ(result["rows"][0][0].dump(), "15");
}

TEST_F(SavedContent, EveryCommandWaitsForTheKnowledgeBase) {
    expect_not_ready({{"sql_lab_save_query", {{"payload", {{"name", "n"}, {"tags", Json::array()}, {"sql", "s"}}}}},
                      {"sql_lab_list_saved_queries", Json::object()},
                      {"list_query_job_audit", Json::object()},
                      {"list_saved_questions", Json::object()},
                      {"get_saved_question", {{"questionId", "q"}}},
                      {"list_dashboard_collections", Json::object()},
                      {"upsert_logical_view", {{"viewId", "v"}, {"name", "n"}, {"sqlDefinition", "s"}}},
                      {"delete_logical_view", {{"viewId", "v"}}}},
                     "Database not initialized");
}

}  // namespace
}  // namespace varnoth::testing
