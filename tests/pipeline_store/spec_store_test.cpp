// Saving, listing and deleting specs, step lineage, validation and compile previews.
#include "support/kb_command_test.hpp"

#include <iostream>

namespace varnoth::testing {
namespace {

using SpecStoreTest = KbCommandTest;

// Builds the arguments of a save. A spec given as a string is sent untouched, which lets a test
// send text that is not JSON; any other is sent indented, so compact stored text shows that the
// command wrote it anew. `extra` adds optional arguments, but the three set here win over it.
Json save(const std::string& id, const Json& spec, Json extra = Json::object()) {
    extra["pipelineId"] = id;
    extra["name"] = "Orders";
    extra["specJson"] = spec.is_string() ? spec.get<std::string>() : spec.dump(2);
    return extra;
}

// The smallest spec with an edge, a to b. Only the SQL of a varies, so a test can lengthen the
// stored text or recognise the spec in a compiled script.
Json two_nodes(const std::string& sql = "select 1") {
    return {{"version", 2},
            {"nodes", {{{"id", "a"}, {"kind", "sql"}, {"sql", sql}}, {{"id", "b"}, {"kind", "sql"}, {"sql", "select 2"}}}},
            {"edges", {{{"from", "a"}, {"to", "b"}}}}};
}

// Runs each listed command with no knowledge base set and expects a plain error text. The two
// groups word it differently, so a new command belongs in the loop whose text it returns.
TEST_F(SpecStoreTest, EveryCommandAnswersBeforeTheKnowledgeBaseOpens) {
    runtime_->app->knowledge_base->set(nullptr);
    // One object holds the arguments for all the commands in the first loop. The exact text is
    // compared, so a command that complained about a missing argument first would fail here.
    const Json args = {{"pipelineId", "p"}, {"name", "n"}, {"specJson", two_nodes().dump()}, {"ruleId", "r"},
                       {"ruleJson", "select 1"}, {"runId", "r"}, {"retentionTtlSeconds", 1},
                       {"cleanupPolicy", "expire_only"}, {"allowTempWrites", false}, {"stepId", "s"},
                       {"tableFormat", "iceberg"}, {"proposalJson", "{}"}, {"requestId", "x"},
                       {"templateId", "t"}, {"templateJson", "{}"}, {"args", Json::object()}};
    for (const char* name :
         {"upsert_pipeline_spec", "list_pipeline_specs", "delete_pipeline_spec", "validate_pipeline_dag",
          "compile_pipeline_script_for_target", "upsert_dq_rule", "list_dq_rules", "delete_dq_rule",
          "list_dq_run_reports", "dry_run_pipeline_spec", "dry_run_pipeline", "get_dry_run_workspace_policy",
          "upsert_dry_run_workspace_policy", "cleanup_dry_run_temp_artifacts", "execute_dry_run_temp_writes",
          "propose_schema_change", "list_schema_change_requests", "approve_schema_change", "reject_schema_change",
          "upsert_scd_template", "list_scd_templates", "delete_scd_template"})
        EXPECT_EQ(error(name, args), "Database not initialized") << name;
    for (const char* name : {"mapping_suggest_columns", "mapping_validate"})
        EXPECT_EQ(error(name, {{"sourceColumns", Json::array()}, {"targetContractId", "c"}, {"mapping", Json::array()}}),
                  "Knowledge base not initialized")
            << name;
    // Validation without a knowledge base skips only its catalog check.
    const Json spec = {{"target_dataset_id", "sales.gold_orders"}, {"source_dataset_ids", {"sales.raw_orders"}}};
    // With a knowledge base, neither dataset being in its catalog would be worth an info issue.
    // Without one the list is empty and the command still succeeds.
    EXPECT_EQ(ok("validate_pipeline_spec", {{"specJson", spec.dump()}}), Json::parse(R"({"issues":[]})"));
}

TEST_F(SpecStoreTest, SavesTheCompactVersionTwoAndKeepsTheRunTarget) {
    // A version 1 document has "steps" where version 2 has "nodes". The save converts it, so the
    // stored text is not the text sent.
    const Json v1 = {{"steps", {{{"id", "load"}, {"sql", "select 1"}}}}, {"default_connection_id", "conn1"}};
    const Json row = ok("upsert_pipeline_spec", save("p1", v1, {{"owner", "ann"}}));
    const Json stored = Json::parse(row["spec_json"].get<std::string>());
    EXPECT_EQ(stored["version"], 2);
    // Dumping the parsed text without an indent gives the same string back only if it was stored
    // without extra blanks.
    EXPECT_EQ(row["spec_json"].get<std::string>(), stored.dump()) << "stored compact";
    EXPECT_EQ(row["owner"], "ann");
    EXPECT_TRUE(row["run_target_id"].is_null());

    {
        auto conn = kb_->acquire();
        // The save arguments used here carry no run target, so it is set directly in the row. The
        // saves that follow must leave it alone.
        conn->execute("UPDATE pipeline_specs SET run_target_id = 'rt_1' WHERE pipeline_id = 'p1'");
    }
    // Empty, numeric and absent default connections all store NULL; a v1 document drops the key.
    for (const Json& connection : {Json(""), Json(5), Json(nullptr)}) {
        Json spec = two_nodes();
        // The null in the list stands for a spec without the key, not for one whose key is null.
        if (!connection.is_null()) spec["default_connection_id"] = connection;
        const Json again = ok("upsert_pipeline_spec", save("p1", spec));
        EXPECT_EQ(again["run_target_id"], "rt_1");
        // p1 is the only pipeline, so a count of 1 means that its column is NULL. An empty string
        // stored as such would give 0.
        EXPECT_EQ(count("SELECT count(*) FROM pipeline_specs WHERE default_connection_id IS NULL"), 1);
    }
    Json with_connection = two_nodes();
    with_connection["default_connection_id"] = "c9";
    ok("upsert_pipeline_spec", save("p1", with_connection));
    // The counterpart of the loop above: a connection id that is non-empty text does reach the
    // column.
    EXPECT_EQ(count("SELECT count(*) FROM pipeline_specs WHERE default_connection_id = 'c9'"), 1);

    // All the saves used the same id and replaced one row.
    EXPECT_EQ(ok("list_pipeline_specs").size(), 1u);
    EXPECT_EQ(ok("delete_pipeline_spec", {{"pipelineId", "p1"}}), true);
    EXPECT_EQ(ok("delete_pipeline_spec", {{"pipelineId", "p1"}}), false);
}

// A refused save must change nothing. One attempt fails as JSON and the other in validation, and
// the stored text is compared with the copy taken before them.
TEST_F(SpecStoreTest, RefusalsLeaveTheStoredRow) {
    ok("upsert_pipeline_spec", save("p", two_nodes()));
    const std::string before = ok("list_pipeline_specs")[0]["spec_json"];
    EXPECT_FALSE(error("upsert_pipeline_spec", save("p", std::string("not json"))).empty());
    Json bad_target = two_nodes();
    bad_target["target_dataset_id"] = bytes(129);  // over the identifier limit
    // The message gives the code of the failed check after a fixed start. The explanation after
    // the code is not compared.
    EXPECT_TRUE(error("upsert_pipeline_spec", save("p", bad_target))
                    .starts_with("pipeline spec validation failed: target_dataset_id.invalid: "));
    EXPECT_EQ(ok("list_pipeline_specs")[0]["spec_json"], before);
}

TEST_F(SpecStoreTest, PayloadLimitIsExactOnTheStoredText) {
    // The stored text of a pad of length n is base + n bytes: find n for exactly 262,144.
    const size_t base = Json::parse(ok("upsert_pipeline_spec", save("size", two_nodes(""  "x")))["spec_json"].get<std::string>()).dump().size() - 1;
    // The base was measured with a one-byte SQL text and had that byte taken off, so each byte of
    // padding adds one byte to the stored text. Were the base 200 bytes, the pad would be 261,944.
    const size_t pad = 262'144 - base;
    // Exactly at the limit the save still succeeds; the next one is a single byte longer and is
    // refused with its full size of 262,145.
    const Json row = ok("upsert_pipeline_spec", save("size", two_nodes(bytes(pad))));
    EXPECT_EQ(row["spec_json"].get<std::string>().size(), 262'144u);
    EXPECT_EQ(error("upsert_pipeline_spec", save("size", two_nodes(bytes(pad + 1)))),
              size_error("pipeline_specs.spec_json", 262'145));
}

TEST_F(SpecStoreTest, ListLimitsClamp) {
    for (int i = 0; i < 3; ++i) ok("upsert_pipeline_spec", save("p" + std::to_string(i), two_nodes()));
    // A limit of 0 is raised to 1, so one of the three rows comes back.
    EXPECT_EQ(ok("list_pipeline_specs", {{"limit", 0}}).size(), 1u);
    // A large limit is accepted and gives the three rows there are. A null limit does the same, as
    // if none had been sent.
    EXPECT_EQ(ok("list_pipeline_specs", {{"limit", 5000}}).size(), 3u);
    EXPECT_EQ(ok("list_pipeline_specs", {{"limit", nullptr}}).size(), 3u);
}

// Adds a catalog row whose name is its id. The layer is stored exactly as given, which lets a test
// use odd spellings of it.
void add_dataset(KnowledgeBase& kb, const std::string& id, const std::string& layer) {
    kb.acquire()->execute("INSERT INTO catalog_datasets (dataset_id, name, layer, sink_uri) VALUES (?1, ?1, ?2, 's3://x')",
                          {id, layer});
}

// One transform node with two column mappings: a to `tgt` without an expression, and b to y with
// one. A save stores one lineage event for each mapping, hence the counts of 2 in the tests below.
Json mapped(const std::string& tgt) {
    return {{"version", 2},
            {"source_dataset_ids", {"sales.raw"}},
            {"nodes", {{{"id", "t"}, {"kind", "transform"}, {"column_map", {{{"src", "a"}, {"tgt", tgt}}, {{"src", "b"}, {"tgt", "y"}, {"expr", " b + 1 "}}}}}}},
            {"edges", Json::array()}};
}

// A save replaces the lineage events of its own pipeline, found by the start of their dataset id.
// The match must be exact: the ids here differ from it in case, by one more letter, or hold
// characters that LIKE reads as wildcards.
TEST_F(SpecStoreTest, LineageRefreshReplacesOnlyItsOwnPrefixes) {
    // Events of pipelines whose ids differ in case, or which a LIKE pattern would match.
    const char* others[] = {"pipe_Orders::step::t", "pipe_ordersX::step::t", "pipe_o%::step::t", "pipe_o_ders::step::t",
                            "pipeline:Orders:step:t"};
    // Ids outside the step form must name catalogued datasets.
    for (const char* dataset : {"pipeline:Orders:step:t", "pipeline:orders:step:z"}) add_dataset(*kb_, dataset, "raw");
    {
        auto conn = kb_->acquire();
        // Five events that saving `orders` must not touch. Their ids start with "other_", so one
        // count shows whether any was lost.
        for (const char* dataset : others)
            conn->execute("INSERT INTO column_lineage_events (event_id, dataset_id, column_name, edge_kind, payload_json) "
                          "VALUES (?1, ?2, 'c', 'column_lineage', '{}')",
                          {std::string("other_") + dataset, dataset});
        // This one does belong to `orders`, under the "pipeline:<id>:step:" form, so the save must
        // remove it although new events use the other form.
        conn->execute("INSERT INTO column_lineage_events (event_id, dataset_id, column_name, edge_kind, payload_json) "
                      "VALUES ('old', 'pipeline:orders:step:z', 'c', 'column_lineage', '{}')");
    }
    // The id of this pipeline looks like the dataset prefix of `orders`, so a match that is too
    // loose would mix the two up.
    ok("upsert_pipeline_spec", save("pipe_orders", mapped("x")));
    ok("upsert_pipeline_spec", save("orders", mapped("x")));  // another pipeline: pipe_orders keeps its events
    // The dataset id is "pipe_", the pipeline id, "::step::" and the node id. Pipeline pipe_orders
    // thus writes to pipe_pipe_orders::step::t, and pipeline orders to pipe_orders::step::t.
    EXPECT_EQ(count("SELECT count(*) FROM column_lineage_events WHERE dataset_id = 'pipe_pipe_orders::step::t'"), 2);
    EXPECT_EQ(count("SELECT count(*) FROM column_lineage_events WHERE event_id = 'old'"), 0);
    // All five are left. Matching without regard to case would have removed those of `Orders`, and
    // a prefix cut before the separator would have removed the one of `ordersX`.
    EXPECT_EQ(count("SELECT count(*) FROM column_lineage_events WHERE event_id LIKE 'other_%'"), 5);
    EXPECT_EQ(count("SELECT count(*) FROM column_lineage_events WHERE dataset_id = 'pipe_orders::step::t'"), 2);
    auto conn = kb_->acquire();
    // The number at the end of the event id is the position of the mapping: 0 is a to x, which has
    // no expression, so `transform_expr` is null.
    EXPECT_EQ(conn->query_text("SELECT payload_json FROM column_lineage_events WHERE event_id = 'cle_spec_orders_0'"),
              R"({"transform_expr":null,"confidence":1.0,"source":"column_map","spec_extract":true})");
    // Event 1 is the mapping of b to y. No edge leads into t, and the upstream recorded is the one
    // source dataset of the spec.
    EXPECT_EQ(conn->query_text("SELECT upstream_dataset_id FROM column_lineage_events WHERE event_id = 'cle_spec_orders_1'"),
              "sales.raw");

    // Ids holding "%" and "_" delete only their own events.
    ok("upsert_pipeline_spec", save("o%", mapped("x")));
    ok("upsert_pipeline_spec", save("o_ders", mapped("x")));
    // From five to three: each of the two saves removed the event stored under its own literal id,
    // pipe_o%::step::t and pipe_o_ders::step::t.
    EXPECT_EQ(count("SELECT count(*) FROM column_lineage_events WHERE event_id LIKE 'other_%'"), 3);
    // Read as LIKE patterns, both ids would also match pipe_orders::step::t, and this event would
    // be gone.
    EXPECT_EQ(count("SELECT count(*) FROM column_lineage_events WHERE event_id = 'cle_spec_orders_0'"), 1);
}

// Lineage is secondary to the spec: an edge that cannot be stored is reported on stderr, while the
// save succeeds and goes on with the next edge.
TEST_F(SpecStoreTest, FailingEdgeIsSkippedWithItsLine) {
    // An event id taken by an event outside the pipeline's prefixes makes the first edge unstorable.
    kb_->acquire()->execute("INSERT INTO column_lineage_events (event_id, dataset_id, column_name, edge_kind, "
                            "payload_json) VALUES ('cle_spec_big_0', 'pipe_other::step::t', 'c', 'k', '{}')");
    ::testing::internal::CaptureStderr();
    const Json row = ok("upsert_pipeline_spec", save("big", mapped("x")));
    // This also ends the capture, so it comes before the checks, whose own output must not be
    // swallowed.
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(row["pipeline_id"], "big");
    EXPECT_NE(err.find("[lineage] record_column_lineage_event failed (big): UNIQUE"), std::string::npos) << err;
    // The edge after the failed one is stored, so the failure did not end the loop or undo its
    // work.
    EXPECT_EQ(count("SELECT count(*) FROM column_lineage_events WHERE event_id = 'cle_spec_big_1'"), 1);
}

TEST_F(SpecStoreTest, MedallionLayerMatrix) {
    add_dataset(*kb_, "sales.bronze_o", "bronze");
    // The capital and the trailing blank are deliberate: the layer must still be read as silver,
    // as the message checked at the end of the test shows.
    add_dataset(*kb_, "sales.silver_o", "Silver ");
    add_dataset(*kb_, "sales.gold_o", "gold");
    struct Case {
        const char* label;
        Json spec;
        bool strict;
        Json expected;  // [severity, code, path] of the medallion issues
    };
    // The expected paths count only the text entries. The 5 is passed over, so sales.none is
    // reported at [0] and sales.silver_o at [1], though they stand at 1 and 2 in the list.
    const Json src_missing = {{"source_dataset_ids", {5, "sales.none", "sales.silver_o"}}, {"target_dataset_id", "sales.silver_o"}};
    // A source must lie in an earlier layer than the target; the same layer is not enough. Without
    // the target in the catalog there is nothing to compare with, so that row expects one info
    // issue and none about its sources. Only a boolean true overrides the check; the text "true"
    // does not.
    const Case cases[] = {
        {"same layer warns", {{"source_dataset_ids", {"sales.silver_o"}}, {"target_dataset_id", "sales.silver_o"}}, false,
         {{"warning", "medallion.propagation", "source_dataset_ids[0]"}}},
        {"upstream is fine", {{"source_dataset_ids", {"sales.bronze_o"}}, {"target_dataset_id", "sales.gold_o"}}, false, Json::array()},
        {"later layer warns", {{"source_dataset_ids", {"sales.gold_o"}}, {"target_dataset_id", "sales.silver_o"}}, false,
         {{"warning", "medallion.propagation", "source_dataset_ids[0]"}}},
        {"strict makes it an error, info stays", src_missing, true,
         {{"info", "source.not_in_catalog", "source_dataset_ids[0]"}, {"error", "medallion.propagation", "source_dataset_ids[1]"}}},
        {"target not in catalog", {{"source_dataset_ids", {"sales.gold_o", "sales.x"}}, {"target_dataset_id", "sales.none"}}, false,
         {{"info", "target.not_in_catalog", "target_dataset_id"}}},
        {"override skips", {{"source_dataset_ids", {"sales.gold_o"}}, {"target_dataset_id", "sales.silver_o"}, {"layer_override", true}}, false,
         {{"info", "layer_override.active", "layer_override"}}},
        {"override as text does not", {{"source_dataset_ids", {"sales.gold_o"}}, {"target_dataset_id", "sales.silver_o"}, {"layer_override", "true"}}, false,
         {{"warning", "medallion.propagation", "source_dataset_ids[0]"}}},
    };
    for (const Case& c : cases) {
        const Json issues = ok("validate_pipeline_spec", {{"specJson", c.spec.dump()}, {"strict", c.strict}})["issues"];
        Json medallion = Json::array();
        for (const Json& issue : issues) {
            const std::string code = issue["code"];
            // Issues from other checks are left out, so a change to those does not disturb this
            // table.
            if (code.starts_with("medallion") || code.ends_with("not_in_catalog") || code.starts_with("layer_override"))
                medallion.push_back({issue["severity"], issue["code"], issue["path"]});
        }
        EXPECT_EQ(medallion, c.expected) << c.label;
    }
    // The first case again without `strict`: it defaults to a warning. The medallion issue is
    // expected to be the last in the list.
    const Json warned = ok("validate_pipeline_spec", {{"specJson", cases[0].spec.dump()}})["issues"].back();
    EXPECT_EQ(warned["message"], "source `sales.silver_o` (silver) is not upstream of target `sales.silver_o` (silver) — "
                                 "set `layer_override: true` on the spec if this is intentional");
    EXPECT_EQ(error("validate_pipeline_spec", {{"specJson", "{"}}).rfind("spec_json is not valid JSON: ", 0), 0u);
}

TEST_F(SpecStoreTest, ValidateDagReportsWithoutFailing) {
    // The limit of 3 is far below the ten nodes added next, so the chain is sure to exceed it.
    Json chain = {{"version", 2}, {"dag_limits", {{"max_depth", 3}}}, {"nodes", Json::array()}, {"edges", Json::array()}};
    for (int i = 0; i < 10; ++i) {
        chain["nodes"].push_back({{"id", "n" + std::to_string(i)}, {"kind", "sql"}, {"sql", "select 1"}});
        // Each node but the first gets an edge from the one before it: n0 to n1, up to n8 to n9.
        if (i) chain["edges"].push_back({{"from", "n" + std::to_string(i - 1)}, {"to", "n" + std::to_string(i)}});
    }
    const Json report = ok("validate_pipeline_dag", {{"specJson", chain.dump()}});
    // Exceeding the limit does not make the graph invalid in this report. The depth counts nodes,
    // not edges: ten for a chain with nine edges.
    EXPECT_EQ(report["valid"], true);
    EXPECT_EQ(report["max_depth"], 10);
    Json cycle = two_nodes();
    // The edge back from b to a closes a cycle. The command still succeeds and reports the graph
    // as not valid, so callers must read `valid`.
    cycle["edges"].push_back({{"from", "b"}, {"to", "a"}});
    EXPECT_EQ(ok("validate_pipeline_dag", {{"specJson", cycle.dump()}})["valid"], false);
}

TEST_F(SpecStoreTest, CompileResolvesItsArguments) {
    // The stored and the sent spec differ in one SQL literal, which shows up in the script and
    // tells which of them was compiled.
    ok("upsert_pipeline_spec", save("stored", two_nodes("select 'stored'")));
    kb_->acquire()->execute("INSERT INTO run_targets (run_target_id, kind, name, config_json) "
                            "VALUES ('rt_bq', 'gcp_bigquery', 'BQ', '{}')");
    const std::string sent = two_nodes("select 'sent'").dump();
    struct Case {
        const char* label;
        Json args;
        const char* script_has;
        const char* kind;  // nullptr: an error is expected, `script_has` is its text
    };
    // The rows fix the order of precedence: sent spec over stored pipeline, kind over target id,
    // and "local" when neither is given. A target id that does not exist does no harm beside a
    // kind, but a missing pipeline fails even then. Argument names are accepted in both camel case
    // and snake case.
    const Case cases[] = {
        {"spec wins over pipeline", {{"specJson", sent}, {"pipelineId", "stored"}}, "'sent'", "local"},
        {"blank spec falls back", {{"specJson", "  "}, {"pipelineId", "stored"}}, "'stored'", "local"},
        {"kind wins over target", {{"spec_json", sent}, {"runTargetKind", "gcp_bigquery"}, {"runTargetId", "none"}}, "'sent'", "gcp_bigquery"},
        {"target id gives the kind", {{"specJson", sent}, {"run_target_id", "rt_bq"}}, "'sent'", "gcp_bigquery"},
        {"missing pipeline even with a kind", {{"pipelineId", "nope"}, {"runTargetKind", "local_stub"}}, "pipeline not found: nope", nullptr},
        {"missing target", {{"specJson", sent}, {"runTargetId", "rt_x"}}, "run target not found: rt_x", nullptr},
        {"nothing to compile", Json::object(), "compile_pipeline_script_for_target requires spec_json or pipeline_id", nullptr},
        {"kind keeps its blanks", {{"specJson", sent}, {"runTargetKind", " local_stub "}}, "", nullptr},
    };
    for (const Case& c : cases) {
        if (!c.kind) {
            const std::string message = error("compile_pipeline_script_for_target", {{"args", c.args}});
            // An empty text marks the row whose full message is not fixed. It only has to quote
            // the kind with its blanks, which shows that they were not trimmed into a valid kind.
            if (*c.script_has) EXPECT_EQ(message, c.script_has) << c.label;
            else EXPECT_NE(message.find(" local_stub "), std::string::npos) << c.label << ": " << message;
            continue;
        }
        // The arguments of this command sit inside an "args" object, unlike the flat arguments of
        // the other commands in this test.
        const Json compiled = ok("compile_pipeline_script_for_target", {{"args", c.args}});
        EXPECT_EQ(compiled["target_kind"], c.kind) << c.label;
        EXPECT_NE(compiled["script"].get<std::string>().find(c.script_has), std::string::npos) << c.label;
    }
}

}  // namespace
}  // namespace varnoth::testing
