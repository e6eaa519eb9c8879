/*
 * Checks how a plain-language goal becomes a pipeline draft, from the grounding text up to the two
 * dispatcher commands that draft and refine. The first tests call the pure functions directly: a
 * JSON context is read, normalized and rendered, and a schema text is narrowed to chosen tables. A
 * second group reads dataset facts from the knowledge base. The last group queues model replies,
 * runs a command and inspects the recorded requests, so replies must be queued before the call and
 * in the order the stages consume them.
 */
#include "common/error.hpp"
#include "drafting/nl_contracts.hpp"
#include "drafting/pipeline_drafts.hpp"
#include "drafting_fixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace varnoth::testing {
namespace {

using drafting::PipelineDraftContext;
using drafting::render_pipeline_draft_grounding;

// Rendering is tested on a normalized context, the form in which bare names and structured entries
// come out alike. Tests about rejected input call from_json directly instead.
PipelineDraftContext context_of(const Json& value) { return PipelineDraftContext::from_json(value).normalize(); }

// This is a plain pointer, so the expected texts join it to a std::string. Adding it to a literal
// would not compile.
const char* const kTargetsHeading = "Available run targets:\n";

// Each case compares the complete text, so blank lines between sections, the order of sections and
// a missing final newline are all part of the contract.
TEST(PipelineGrounding, Sections) {
    const std::string schema = R"({"tables":[{"name":"orders"}]})";
    // The dash is spelled as its UTF-8 bytes, so the expected text does not depend on the source
    // encoding. The schema follows the heading unchanged.
    const std::string schema_section =
        "Connected schema (pruned for this goal \xE2\x80\x94 use ONLY these names):\n" + schema;
    const std::string arrow = "\xE2\x86\x92", dash = "\xE2\x80\x94";
    // Too long for a cell: the opening quote and 46 letters make 47 bytes, then an ellipsis
    // replaces the rest, closing quote included.
    const Json long_cell = std::string(60, 'x');   // 62 bytes with its quotes
    // At 48 bytes the cell is still printed whole, with both quotes, which marks the near side of
    // the limit.
    const Json whole_cell = std::string(46, 'y');  // 48 bytes with its quotes
    Json seven_rows = Json::array();
    // Each row is a one-cell array. Seven rows go in and the expected text stops at 4, the fifth.
    for (int i = 0; i < 7; ++i) seven_rows.push_back({i});
    struct Case {
        const char* name;
        Json context;
        std::string schema;
        std::string expected;
    };
    // Nested braces become a JSON object only if every element is a pair starting with a string.
    // The sample rows stay an array because the second row starts with null; with the first row
    // alone they would turn into an object. Among the targets, the Spark one is primary although
    // it comes second, while in an all-local list the first is taken. Empty strings such as
    // sink_uri or note drop their suffix instead of printing an empty one.
    const Case cases[] = {
        {"empty", Json::object(), "", ""},
        {"schema only", Json::object(), schema, schema_section},
        {"bare dataset name", {{"available_datasets", {"orders"}}}, "",
         "Registered catalog datasets (cite dataset_id in target_dataset_id / sink_uri when landing results):\n"
         "- orders (id=orders)"},
        {"structured datasets win",
         {{"available_datasets", {"ignored"}},
          {"datasets", {{{"dataset_id", "d1"}, {"name", "Orders"}, {"layer", "silver"}, {"sink_uri", ""},
                         {"table_format", "delta"}, {"engine_table_binding", "main.orders"}}}}},
         "",
         "Registered catalog datasets (cite dataset_id in target_dataset_id / sink_uri when landing results):\n"
         "- Orders (id=d1), layer=silver, format=delta, physical=main.orders"},
        {"bare sink name", {{"sink_profiles", {"s1"}}}, "", "Sink profiles:\n- s1 (legacy)"},
        {"sink suffixes",
         {{"sinks", {{{"id", "a"}, {"kind", "default"}, {"uri_prefix", ""}, {"note", "main"}},
                     {{"id", "b"}, {"kind", "alt"}, {"uri_prefix", "s3://b/"}, {"note", ""}},
                     {{"id", "c"}, {"kind", "alt"}, {"uri_prefix", "s3://c/"}, {"note", "spare"}}}}},
         "", "Sink profiles:\n- a (default) " + dash + " main\n- b (alt) [s3://b/]\n- c (alt) [s3://c/] " + dash + " spare"},
        {"local then spark target, engine kind unused",
         {{"engine_kind", "duckdb"},
          {"run_targets", {{{"id", "1"}, {"kind", "local_stub"}, {"name", "Local"}},
                           {{"id", "2"}, {"kind", "gcp_dataproc"}, {"name", "Spark"}}}}},
         "",
         kTargetsHeading + std::string("- Local (local_stub) ") + arrow + " SQL dialect: ANSI SQL; Python nodes: NOT SUPPORTED\n" +
             "- Spark (gcp_dataproc) " + arrow + " SQL dialect: Spark SQL; Python nodes: supported\n" +
             "Primary target: Spark (gcp_dataproc) " + arrow + " write Spark SQL syntax. Python nodes are supported on this target."},
        {"all local: first is primary; kinds are case-sensitive",
         {{"run_targets", {{{"id", "1"}, {"kind", "local_filesystem"}, {"name", "Files"}},
                           {{"id", "2"}, {"kind", "local_stub"}, {"name", "Stub"}}}}},
         "",
         kTargetsHeading + std::string("- Files (local_filesystem) ") + arrow + " SQL dialect: ANSI SQL; Python nodes: NOT SUPPORTED\n" +
             "- Stub (local_stub) " + arrow + " SQL dialect: ANSI SQL; Python nodes: NOT SUPPORTED\n" +
             "Primary target: Files (local_filesystem) " + arrow + " write ANSI SQL syntax. Python nodes are NOT supported on this target " + dash + " use sql kind only."},
        {"upper-case bigquery is unknown",
         {{"run_targets", {{{"id", "1"}, {"kind", "GCP_BIGQUERY"}, {"name", "BQ"}}}}},
         "",
         kTargetsHeading + std::string("- BQ (GCP_BIGQUERY) ") + arrow + " SQL dialect: ANSI SQL; Python nodes: NOT SUPPORTED\n" +
             "Primary target: BQ (GCP_BIGQUERY) " + arrow + " write ANSI SQL syntax. Python nodes are NOT supported on this target " + dash + " use sql kind only."},
        {"engine kind without targets", {{"engine_kind", "postgresql"}}, schema, "Engine: postgresql\n\n" + schema_section},
        {"samples: five rows, cells cut at 47 bytes, empty tables skipped",
         {{"sample_rows", {{{"table", "t"}, {"columns", {"a", "b"}}, {"rows", {{long_cell, whole_cell}, {nullptr, 1.5}}}},
                           {{"table", "empty"}, {"columns", {"a"}}, {"rows", Json::array()}},
                           {{"table", "many"}, {"columns", {"n"}}, {"rows", seven_rows}}}}},
         "",
         "Sample rows (top of each table " + dash + " for value formats, not row counts):\nt:\n  a | b\n  \"" +
             std::string(46, 'x') + "\xE2\x80\xA6 | \"" + std::string(46, 'y') + "\"\n  null | 1.5\nmany:\n  n\n  0\n  1\n  2\n  3\n  4"},
        {"samples without rows: no section", {{"sample_rows", {{{"table", "t"}, {"columns", {"a"}}, {"rows", Json::array()}}}}}, "", ""},
    };
    for (const auto& c : cases) {
        // Names the case in a failure message, since the loop goes on after a mismatch.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(render_pipeline_draft_grounding(context_of(c.context), c.schema), c.expected);
    }
}

TEST(PipelineGrounding, ContextReadingAndNarrowing) {
    // An empty result means the value was accepted; otherwise the exception text is returned, so
    // both outcomes can be compared as strings.
    auto error_of = [](const Json& v) {
        try {
            PipelineDraftContext::from_json(v);
            return std::string();
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
    };
    // An explicit null is not the same as a missing field here: dialect_note refuses it, while
    // schema_json below accepts it.
    EXPECT_NE(error_of({{"dialect_note", nullptr}}).find("invalid type: null"), std::string::npos);
    // One incomplete entry inside a list fails the whole context; it is not skipped.
    EXPECT_EQ(error_of({{"datasets", {{{"dataset_id", "d"}}}}}), "missing field `name`");
    EXPECT_EQ(error_of({{"run_targets", {{{"id", "1"}, {"kind", "k"}}}}}), "missing field `name`");
    // Unknown keys are ignored, so a caller may send more than the reader knows.
    EXPECT_EQ(error_of({{"unknown", 1}, {"schema_json", nullptr}}), "");

    using drafting::narrow_schema_to_planner_choice;
    // The spaces in this text matter: they reveal whether a result was written out again or handed
    // back untouched. The third table has no name and so can match no choice.
    const std::string schema = R"({"tables": [{"name": "Orders"}, {"name": "items"}, {"columns": []}], "engine_kind": "x"})";
    // Lower-case "orders" selects "Orders", whose own spelling is kept. The result is compact, and
    // keys beside tables survive in their order.
    EXPECT_EQ(narrow_schema_to_planner_choice(schema, {"orders"}), R"({"tables":[{"name":"Orders"}],"engine_kind":"x"})");
    // A choice that matches nothing leaves an empty table list; it does not fall back to the full
    // schema.
    EXPECT_EQ(narrow_schema_to_planner_choice(schema, {"nothing"}), R"({"tables":[],"engine_kind":"x"})");
    // An empty choice means no narrowing at all, so the text comes back with its original spaces.
    EXPECT_EQ(narrow_schema_to_planner_choice(schema, {}), schema);
    // Text that cannot be parsed passes through without an error.
    EXPECT_EQ(narrow_schema_to_planner_choice("not json", {"orders"}), "not json");
}

class GroundBlockTest : public LlmFixture {};

// The contract text is limited to 3,500 bytes. The two later contracts sit on either side of that
// limit.
TEST_F(GroundBlockTest, NewestContractCutOnACharacterBoundary) {
    // An id without a catalog row still gives a usable block, with one note for the missing
    // dataset and one for the missing contract.
    EXPECT_EQ(drafting::build_dataset_ground_block(kb(), "raw.events"),
              "- dataset_id: raw.events\n  (not in catalog \xE2\x80\x94 treat dataset_id as a table reference)\n"
              "  (no semantic contract registered)");

    auto conn = kb().acquire();
    conn->execute("INSERT INTO catalog_datasets (dataset_id, name, layer, sink_uri, open_table_format) "
                  "VALUES ('d1', 'Orders', 'silver', 's3://b/o', 'delta')");
    // Only the fields that matter to the choice or the cut vary; the dataset id and the name are
    // fixed. Values are bound, so the contract text needs no SQL quoting.
    auto contract = [&](const char* id, const char* version, const char* status, const std::string& odcs, const char* at) {
        conn->execute("INSERT INTO semantic_contracts (id, dataset_id, version, status, name, odcs_json, created_at) "
                      "VALUES (?1, 'd1', ?2, ?3, 'c', ?4, ?5)",
                      {std::string(id), std::string(version), std::string(status), odcs, std::string(at)});
    };
    const std::string head = "- dataset_id: d1\n  name: Orders\n  layer: silver\n  sink_uri: s3://b/o\n  table_format: delta\n  contract_odcs:\n";
    contract("c1", "1", "active", "{\"old\":true}", "2026-01-01T00:00:00Z");
    contract("c2", "2", "draft", std::string(3500, 'a'), "2026-02-01T00:00:00Z");
    // The later draft is used although an active contract exists, so status does not decide. At
    // exactly 3,500 bytes the text is whole and carries no truncation mark.
    EXPECT_EQ(drafting::build_dataset_ground_block(kb(), "d1"), head + std::string(3500, 'a'));

    // A two-byte character straddling byte 3,500 is left out whole.
    contract("c3", "3", "retired", std::string(3499, 'b') + "\xC3\xA9" + "tail", "2026-03-01T00:00:00Z");
    // The accented letter takes bytes 3,500 and 3,501. Cutting after 3,500 would leave half of it
    // and make the prompt invalid UTF-8, so the cut moves back to 3,499.
    EXPECT_EQ(drafting::build_dataset_ground_block(kb(), "d1"), head + std::string(3499, 'b') + "\n... [truncated]");
}

class PipelineDraftTest : public DraftingFixture {
protected:
    // Counts only snapshots of the goal "daily revenue", so a draft for another goal does not
    // change the number. In LIKE an underscore matches any single character, so the patterns are
    // slightly looser than they look.
    int64_t snapshots() {
        auto rows = kb().acquire()->query(
            "SELECT COUNT(*) AS n FROM evidence_pack_snapshots WHERE surface = 'nl_pipeline_draft' AND "
            "snapshot_id LIKE 'eps_nl_pipeline_%' AND call_id LIKE 'nl_pipeline_draft:%' AND query = 'daily revenue'");
        // A COUNT query returns one row even when nothing matches, so the result of next() needs
        // no check.
        rows.next();
        return rows.int64("n");
    }
    // A small spec that passes validation, used both as a model reply and as the spec to refine.
    const std::string spec = R"({"version":2,"nodes":[{"id":"n1","kind":"sql","sql":"SELECT 1"}],"edges":[]})";
    // schema_json is a string that contains JSON, not a nested object. The table "Orders" and the
    // dataset "orders" differ in case on purpose of the matching checks, and only one of the two
    // tables is pinned.
    const Json context = {
        {"schema_json", R"({"tables":[{"name":"Orders","columns":[{"name":"amount","data_type":"DOUBLE"}]},)"
                        R"({"name":"customers","columns":[{"name":"id","data_type":"INTEGER"}]}]})"},
        {"datasets", {{{"dataset_id", "ds_orders"}, {"name", "orders"}}, {{"dataset_id", "ds_customers"}, {"name", "customers"}}}},
        {"pinned_tables", {"Orders"}}};
};

TEST_F(PipelineDraftTest, SingleStageWithoutPlannerStoresTheEvidence) {
    auto& d = dispatcher(true);
    // The reply must be waiting before the command runs, because the command asks the model during
    // the call.
    reply(spec);
    Json result = call_ok(d, "draft_pipeline_from_nl", {{"goal", "daily revenue"}, {"context", context}});
    // The command returns the spec as text, indented by two spaces and with its keys in the order
    // the model gave.
    EXPECT_EQ(result[0], Json::parse(spec).dump(2));
    auto requests = sent_bodies();
    // Stops the test here if the count is wrong, since the lines below index into the list.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["model"], "llama3");
    const std::string system = requests[0]["messages"][0]["content"];
    EXPECT_EQ(system, drafting::pipeline_drafter_system_prompt(""));
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(system.rfind("You design pipeline DAG specs for Varnoth. \nReply ONLY", 0), 0u);
    EXPECT_NE(system.find("- local_stub / local_filesystem: DuckDB SQL (ANSI SQL subset). No vendor extensions.\n"),
              std::string::npos);
    EXPECT_NE(system.find("read them with `spark.table(\"<step_id>\"); (2)"), std::string::npos);
    const std::string user = requests[0]["messages"][1]["content"];
    EXPECT_EQ(user.rfind("Goal:\ndaily revenue\n\n--- Grounding ---\nConnected schema (pruned", 0), 0u) << user;
    // Both datasets are listed although only Orders is pinned: without a planner's choice the
    // dataset list is not narrowed.
    EXPECT_NE(user.find("- orders (id=ds_orders)\n- customers (id=ds_customers)"), std::string::npos) << user;
    EXPECT_EQ(snapshots(), 1);

    // Without context and without schema the prompt asks for a template.
    reply(spec);
    call_ok(d, "draft_pipeline_from_nl", {{"goal", "g"}});
    // The recorded requests add up over the test, so index 1 is the request of this second call.
    EXPECT_EQ(sent_bodies()[1]["messages"][1]["content"],
              "Goal:\ng\n\n(no connected schema \xE2\x80\x94 this will be a template the user fills in after connecting)");
}

TEST_F(PipelineDraftTest, PlannerChoiceNarrowsSchemaAndDatasets) {
    auto& d = dispatcher(false);  // no knowledge base: no snapshot, drafting goes on
    LlmConfig config = state_->config().get();
    // Naming a planner model is what adds a first request, in which tables and datasets are chosen
    // before drafting.
    config.planner_model = "tiny-planner";
    state_->config().set(config);

    // Replies are served in order: the planner's first, then the spec. A code fence around the
    // object is accepted, and "ORDERS" still finds "Orders".
    reply("```json\n{\"chosen_tables\":[\"ORDERS\"],\"chosen_dataset_ids\":[\"ds_orders\"],\"intent\":\"x\"}\n```");
    reply(spec);
    call_ok(d, "draft_pipeline_from_nl", {{"goal", "daily revenue"}, {"context", context}});
    auto requests = sent_bodies();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0]["model"], "tiny-planner");
    const std::string candidates = requests[0]["messages"][1]["content"];
    EXPECT_EQ(candidates.rfind("Goal:\ndaily revenue\n\nCandidates (only reference these names):\n", 0), 0u);
    EXPECT_NE(candidates.find("table: Orders"), std::string::npos) << candidates;
    EXPECT_NE(candidates.find("dataset: orders (id=ds_orders)"), std::string::npos) << candidates;
    // The planner model serves the choice alone; drafting keeps the main model.
    EXPECT_EQ(requests[1]["model"], "llama3");
    const std::string user = requests[1]["messages"][1]["content"];
    EXPECT_NE(user.find("\"name\":\"Orders\""), std::string::npos) << user;
    // One search covers both places where the name could remain, the schema and the dataset list.
    EXPECT_EQ(user.find("customers"), std::string::npos) << user;

    // Prose before the object: no choice, the grounding stays whole.
    reply("I pick: {\"chosen_tables\":[\"orders\"]}");
    reply(spec);
    call_ok(d, "draft_pipeline_from_nl", {{"goal", "daily revenue"}, {"context", context}});
    // Each call sends two requests, so the drafting requests are at 1, 3 and 5. An unusable
    // planner reply costs the narrowing, not the draft.
    EXPECT_NE(sent_bodies()[3]["messages"][1]["content"].get<std::string>().find("- customers (id=ds_customers)"), std::string::npos);

    // Only dataset ids that match nothing: the datasets section is gone, the schema kept.
    reply(R"({"chosen_tables":[],"chosen_dataset_ids":["other"]})");
    reply(spec);
    call_ok(d, "draft_pipeline_from_nl", {{"goal", "daily revenue"}, {"context", context}});
    // The two lists narrow separately. The empty table list leaves the schema alone, while the
    // unknown id removes both datasets and with them the heading.
    const std::string narrowed = sent_bodies()[5]["messages"][1]["content"];
    EXPECT_EQ(narrowed.find("Registered catalog datasets"), std::string::npos) << narrowed;
    EXPECT_NE(narrowed.find("\"name\":\"Orders\""), std::string::npos) << narrowed;
}

TEST_F(PipelineDraftTest, RefinementWithAndWithoutGrounding) {
    auto& d = dispatcher(false);
    reply(spec);
    // Neither an empty instruction nor a spec that is not JSON is refused; both go into the prompt
    // as they are.
    call_ok(d, "refine_pipeline_from_nl", {{"instruction", ""}, {"specJson", "not json"}});
    auto requests = sent_bodies();
    // With no context the message ends after the instruction, without a grounding section or a
    // note about a missing schema.
    EXPECT_EQ(requests[0]["messages"][1]["content"], "Current pipeline spec:\nnot json\n\nInstruction: ");
    const std::string system = requests[0]["messages"][0]["content"];
    EXPECT_EQ(system.rfind("You edit existing Varnoth pipeline DAG specs. \nReply ONLY with the complete updated JSON object "
                           "satisfying this schema:\n" + std::string(*drafting::nl_contract_schema("pipeline_spec_v2")) +
                           "\n\nEDITING RULES \xE2\x80\x94 critical:\n", 0),
              0u);
    EXPECT_NE(system.find("\n- local_stub / local_filesystem: DuckDB SQL (ANSI subset).\nMatch the dialect"), std::string::npos);

    // The whole context schema, not a pruned one; an invalid reply twice ends with the contract error.
    reply(R"({"version":1,"nodes":[{"id":"a","kind":"sql"}],"edges":[]})");
    // The first reply fails on its version, this one on a depth of 65 where 64 is the maximum. The
    // error below quotes this second failure, so the last reply determines the message.
    reply(R"({"version":2,"nodes":[{"id":"a","kind":"sql"}],"edges":[],"dag_limits":{"max_depth":65}})");
    const std::string error = call_error(d, "refine_pipeline_from_nl",
                                         {{"instruction", "add a step"}, {"specJson", spec}, {"context", context}});
    EXPECT_EQ(error, "LLM did not return valid pipeline_spec_v2: /dag_limits/max_depth: Expected number less than or equal to 64.000000");
    // Index 0 belongs to the refinement above; index 1 is the first attempt of this call.
    const std::string user = sent_bodies()[1]["messages"][1]["content"];
    EXPECT_EQ(user, "Current pipeline spec:\n" + spec + "\n\nInstruction: add a step\n\n--- Grounding ---\n"
                    "Connected schema (pruned for this goal \xE2\x80\x94 use ONLY these names):\n" +
                    context["schema_json"].get<std::string>() +
                    "\n\nRegistered catalog datasets (cite dataset_id in target_dataset_id / sink_uri when landing results):\n"
                    "- orders (id=ds_orders)\n- customers (id=ds_customers)");
}

}  // namespace
}  // namespace varnoth::testing
