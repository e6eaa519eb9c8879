// Evidence packs: table join paths, the summary text, and assembled packs as golden JSON.
#include "graph_index/evidence_pack.hpp"
#include "graph_index/evidence_summary.hpp"
#include "graph_index/lineage_adapter.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace varnoth;
using namespace varnoth::graph_index;

namespace {

InferredFk fk(std::string a, std::string ac, std::string b, std::string bc) {
    return {std::move(a), std::move(ac), std::move(b), std::move(bc), "r", 0.75f};
}

std::string arrow_and_keys(const std::optional<TablePath>& path) {
    if (!path) return "absent";
    return path->render_arrow() + " | " + path->render_join_keys();
}

}  // namespace

TEST(TableLineage, PathsAndRenderings) {
    const auto chain = TableLineage::from_inferred_fks(
        {fk("Orders", "CustomerId", "customers", "id"), fk("customers", "region_id", "REGIONS", "Id")});
    EXPECT_EQ(arrow_and_keys(chain.paths_between("regions", "ORDERS", 4)),
              "regions \u2192 customers \u2192 orders | regions.Id = customers.region_id; customers.id = orders.CustomerId");
    EXPECT_EQ(arrow_and_keys(chain.paths_between("orders", "regions", 1)), "absent");
    EXPECT_EQ(arrow_and_keys(chain.paths_between("orders", "nowhere", 4)), "absent");
    EXPECT_EQ(arrow_and_keys(chain.paths_between("Orders", "orders", 4)), " | ");

    // Orders and ORDERS are one node; the later key between two tables gives the join columns.
    const auto twice = TableLineage::from_inferred_fks(
        {fk("Orders", "a", "items", "b"), fk("ORDERS", "c", "items", "d")});
    EXPECT_EQ(arrow_and_keys(twice.paths_between("orders", "items", 4)), "orders \u2192 items | orders.c = items.d");

    // A cycle of keys still ends.
    const auto cycle = TableLineage::from_inferred_fks(
        {fk("a", "b_id", "b", "id"), fk("b", "c_id", "c", "id"), fk("c", "a_id", "a", "id")});
    EXPECT_EQ(arrow_and_keys(cycle.paths_between("a", "x", 4)), "absent");
    EXPECT_EQ(arrow_and_keys(cycle.paths_between("a", "c", 4)), "a \u2192 c | a.id = c.a_id");
}

namespace {

ColumnSketchSummary sketch(std::string column, double null_freq) {
    return {std::move(column), std::nullopt, 42, 1, 8, null_freq};
}

ColumnFreqSummary freq(std::string column, std::vector<zolan_index::sketch::TopValue> top, double skew) {
    return {std::move(column), "VARCHAR", std::move(top), skew, 10, 0};
}

EvidenceNode table_node(const std::string& id) { return {{{GraphNodeKind::Table, id}, id, nullptr}, 1.0f, {}}; }

}  // namespace

TEST(EvidenceSummary, SectionsRoundingAndFiltering) {
    // customers, the middle of the kept path, was cut off by the node limit.
    const std::vector<EvidenceNode> kept = {table_node("Orders"), table_node("regions")};
    const SketchesByTable sketches = {{"orders", {sketch("id", 0.125), sketch("note", 0.5)}},
                                      {"dropped", {sketch("x", 0.0)}}};
    const FreqsByTable freqs = {
        {"ORDERS", {freq("status", {{"a\"b\\c", 5}, {"x", 3}, {"y", 2}, {"fourth", 1}}, 0.5),
                    freq("empty", {}, 0.9)}},
        {"regions", {freq("tier", {{"gold", 4}}, 0.499)}}};
    const TablePath kept_path{{{"orders", "customers", "customer_id", "id", EdgeKind::SoftFk},
                               {"customers", "regions", "region_id", "id", EdgeKind::SoftFk}}};
    const TablePath cut_path{{{"orders", "dropped", "a", "b", EdgeKind::SoftFk}}};

    const auto summary = summarize_evidence(kept, "Schema grounding retained 2 table(s): Orders, regions", sketches,
                                            freqs, {kept_path, cut_path});
    EXPECT_EQ(summary.schema_summary,
              "Schema grounding retained 2 table(s): Orders, regions\n"
              "\nColumn statistics (sample-derived; ndv = approx distinct, null = NULL fraction):\n"
              "- orders.id: ndv\u224842, null\u224813% (sample=8)\n"
              "- orders.note: ndv\u224842, null\u224850% (sample=8)\n"
              "\nTop values (sample-derived; skew = top-1 / non-null):\n"
              "- ORDERS.status: top=[\"a\\\"b\\\\c\":5, \"x\":3, \"y\":2], skew\u224850% [SKEWED]\n"
              "- regions.tier: top=[\"gold\":4], skew\u224850%\n"
              "\nLineage paths (multi-hop FK chains; use the listed join keys):\n"
              "- orders \u2192 customers \u2192 regions (orders.customer_id = customers.id; customers.region_id = regions.id)\n");
    EXPECT_EQ(summary.column_sketches.size(), 1u);  // "dropped" is not a kept table
    EXPECT_EQ(summary.column_freqs.begin()->first, "ORDERS");  // upper case sorts first

    // Nothing to add: the retrieval summary unchanged; top values all empty: only a line feed.
    EXPECT_EQ(summarize_evidence(kept, "as is", {}, {}, {}).schema_summary, "as is");
    EXPECT_EQ(summarize_evidence(kept, "as is", {}, {{"orders", {freq("c", {}, 0.0)}}}, {}).schema_summary, "as is\n");
    EXPECT_EQ(summarize_evidence(kept, "", {{"orders", {sketch("id", 0.0)}}}, {}, {}).schema_summary.substr(0, 2),
              "\nC");
}

namespace {

const char* kShop = R"({"tables": [
  {"name": "orders", "columns": [{"name": "id", "data_type": "INTEGER"}, {"name": "customer_id", "data_type": "INTEGER"}]},
  {"name": "customers", "columns": [{"name": "id", "data_type": "INTEGER"}, {"name": "region_id", "data_type": "INTEGER"}]},
  {"name": "regions", "columns": [{"name": "id", "data_type": "INTEGER"}, {"name": "label", "data_type": "VARCHAR"}]},
  {"name": "audit_log", "columns": [{"name": "entry", "data_type": "VARCHAR"}]}]})";

Json pack_json(EvidenceRequest request) { return assemble_evidence_pack(std::move(request)).to_json(); }

std::vector<std::string> node_lines(const Json& pack) {
    std::vector<std::string> out;
    for (const auto& n : pack["nodes"]) {
        std::string line = n["node"]["node"]["kind"].get<std::string>() + ":" + n["node"]["node"]["id"].get<std::string>() +
                           " " + n["score"].dump();
        for (const auto& r : n["reasons"]) line += " " + r.dump();
        out.push_back(line);
    }
    return out;
}

std::vector<std::string> edge_lines(const Json& pack) {
    std::vector<std::string> out;
    for (const auto& e : pack["edges"])
        out.push_back(e["kind"].get<std::string>() + " " + e["from"]["id"].get<std::string>() + "->" +
                      e["to"]["id"].get<std::string>() + " " + e["weight"].dump() + " " + e["payload"].dump());
    return out;
}

}  // namespace

TEST(EvidenceAssembly, WithoutSchemaHoldsOnlyMatchedDatasetsAndSixKeys) {
    EvidenceRequest request;
    request.question = "revenue by region";
    request.catalog_hints = {{"ds_rev", "revenue_daily", "gold", "s3://b/rev", std::nullopt},
                             {"ds_other", "inventory", "silver", "", std::nullopt}};
    request.pipeline_hints = {{"p1", "Revenue build", std::string("ds_rev")}, {"p2", "Other", std::nullopt}};
    EXPECT_EQ(pack_json(std::move(request)).dump(),
              R"({"query":"revenue by region","nodes":[)"
              R"({"node":{"node":{"kind":"pipeline","id":"p1"},"label":"Revenue build","attributes":{}},"score":0.7,"reasons":[{"kind":"lineage_hop","from":"ds_rev","hops":1}]},)"
              R"({"node":{"node":{"kind":"catalog_dataset","id":"ds_rev"},"label":"revenue_daily","attributes":{"layer":"gold","sink_uri":"s3://b/rev","engine_table_binding":null}},"score":0.6,"reasons":[{"kind":"catalog_registered"}]}],)"
              R"("edges":[{"kind":"pipeline_produces","from":{"kind":"pipeline","id":"p1"},"to":{"kind":"catalog_dataset","id":"ds_rev"},"weight":1.0,"payload":{}}],)"
              R"("pruned_schema_json":"","schema_summary":"","dropped_tables":[]})");
}

TEST(EvidenceAssembly, LexicalPinnedFallbackNeighboursAndTwoHopBridge) {
    EvidenceRequest request;
    request.question = "orders with label";
    request.schema_json = kShop;
    request.pinned_tables = {"AUDIT_LOG"};
    request.catalog_hints = {{"ds_orders", "orders_curated", "gold", "", std::string("orders")},
                             {"ds_case", "x", "gold", "", std::string("REGIONS")},
                             {"ds_none", "zzz", "gold", "", std::nullopt}};
    const Json pack = pack_json(std::move(request));
    // Retrieval keeps audit_log (pinned), orders and regions (a column named label) and drops
    // customers; the soft keys bring customers back as a neighbour, and the orders-regions path
    // over it gives two-hop soft_fk edges and the end's lineage_hop reason. A binding that
    // differs from the table in case only matches and gets its edge.
    EXPECT_EQ(node_lines(pack),
              (std::vector<std::string>{
                  R"(table:audit_log 1.0 {"kind":"pinned"})",
                  R"(catalog_dataset:ds_orders 0.6 {"kind":"catalog_registered"})",
                  R"(catalog_dataset:ds_case 0.6 {"kind":"catalog_registered"})",
                  R"(table:customers 0.5 {"kind":"inferred_fk_neighbor","via_column":"customer_id"})",
                  R"(table:orders 0.33333334 {"kind":"lexical_match","score":0.33333334})",
                  R"(table:regions 0.1 {"kind":"fallback"} {"kind":"lineage_hop","from":"orders","hops":2})",
              }));
    EXPECT_EQ(edge_lines(pack),
              (std::vector<std::string>{
                  R"(pipeline_produces ds_orders->orders 1.0 {})",
                  R"(pipeline_produces ds_case->regions 1.0 {})",
                  R"(soft_fk orders->customers 0.75 {"from_column":"customer_id","to_column":"id","reason":"column `customer_id` matches `<customer>_id` pattern"})",
                  R"(soft_fk customers->regions 0.75 {"from_column":"region_id","to_column":"id","reason":"column `region_id` matches `<region>_id` pattern"})",
                  R"(soft_fk orders->customers 0.7 {"from_column":"customer_id","to_column":"id","lineage_path_hops":2})",
                  R"(soft_fk customers->regions 0.7 {"from_column":"region_id","to_column":"id","lineage_path_hops":2})",
              }));
    EXPECT_EQ(pack["dropped_tables"], Json::array({"customers"}));
    EXPECT_EQ(pack["schema_summary"],
              "Schema grounding retained 3 table(s): audit_log, orders, regions. Pruned 1 additional table(s) to keep "
              "the prompt focused.\n"
              "\nLineage paths (multi-hop FK chains; use the listed join keys):\n"
              "- orders \u2192 customers \u2192 regions (orders.customer_id = customers.id; customers.region_id = "
              "regions.id)\n");
    EXPECT_FALSE(pack.contains("column_sketches"));
    EXPECT_FALSE(pack.contains("column_freqs"));
}

TEST(EvidenceAssembly, EmbeddingReadmissionNodeLimitAndStatistics) {
    EvidenceRequest request;
    request.question = "audit entries";
    request.schema_json = kShop;
    request.pinned_tables = {"audit_log"};
    request.embedding_scores = {{"audit_log", 0.9f}, {"orders", 0.6f}, {"regions", 0.65f}};
    request.max_nodes = 2;
    request.column_sketches = {{"regions", {sketch("label", 0.125)}}, {"customers", {sketch("id", 0.0)}}};
    request.column_freqs = {{"Audit_Log", {freq("entry", {{"login", 7}}, 0.7)}}};
    // regions comes back at exactly 0.65 (orders at 0.6 does not); customers enters as a neighbour
    // of regions but the limit of 2 cuts it off, with its edge and its statistics.
    EXPECT_EQ(pack_json(std::move(request)).dump(),
              R"({"query":"audit entries","nodes":[)"
              R"({"node":{"node":{"kind":"table","id":"audit_log"},"label":"audit_log","attributes":{"columns":[{"name":"entry","data_type":"VARCHAR"}]}},"score":1.0,"reasons":[{"kind":"pinned"},{"kind":"embedding_match","score":0.9}]},)"
              R"({"node":{"node":{"kind":"table","id":"regions"},"label":"regions","attributes":{"columns":[{"name":"id","data_type":"INTEGER"},{"name":"label","data_type":"VARCHAR"}]}},"score":0.65,"reasons":[{"kind":"embedding_match","score":0.65}]}],)"
              R"("edges":[],)"
              R"("pruned_schema_json":"{\"engine_kind\":null,\"tables\":[{\"name\":\"audit_log\",\"columns\":[{\"name\":\"entry\",\"data_type\":\"VARCHAR\"}]},{\"name\":\"regions\",\"columns\":[{\"name\":\"id\",\"data_type\":\"INTEGER\"},{\"name\":\"label\",\"data_type\":\"VARCHAR\"}]}]}",)"
              R"("schema_summary":"Schema grounding retained 1 table(s): audit_log. Pruned 3 additional table(s) to keep the prompt focused.\n)"
              R"(\nColumn statistics (sample-derived; ndv = approx distinct, null = NULL fraction):\n- regions.label: ndv≈42, null≈13% (sample=8)\n)"
              R"(\nTop values (sample-derived; skew = top-1 / non-null):\n- Audit_Log.entry: top=[\"login\":7], skew≈70% [SKEWED]\n",)"
              R"("dropped_tables":["orders","customers"],)"
              R"("column_sketches":{"regions":[{"column":"label","ndv_estimate":42,"null_count":1,"total_count":8,"null_freq":0.125}]},)"
              R"("column_freqs":{"Audit_Log":[{"column":"entry","data_type":"VARCHAR","top_values":[{"value_preview":"login","count_estimate":7}],"skew_ratio":0.7,"total_count":10,"null_count":0}]}})");
}

// The join path speaks lower-case names; its bridge and edges land on the existing mixed-case
// table nodes, so each table keeps one node and the path's edges survive.
TEST(EvidenceAssembly, MixedCaseTablesKeepOneNodeAcrossTheJoinPath) {
    EvidenceRequest request;
    request.question = "Orders by Label";
    request.schema_json = R"({"tables": [
      {"name": "Orders", "columns": [{"name": "Id"}, {"name": "Customer_Id"}]},
      {"name": "Customers", "columns": [{"name": "Id"}, {"name": "Region_Id"}]},
      {"name": "Regions", "columns": [{"name": "Id"}, {"name": "Label"}]}]})";
    const Json pack = pack_json(std::move(request));
    EXPECT_EQ(node_lines(pack),
              (std::vector<std::string>{
                  R"(table:Customers 0.5 {"kind":"inferred_fk_neighbor","via_column":"Customer_Id"})",
                  R"(table:Orders 0.33333334 {"kind":"lexical_match","score":0.33333334})",
                  R"(table:Regions 0.1 {"kind":"fallback"} {"kind":"lineage_hop","from":"Orders","hops":2})",
              }));
    EXPECT_EQ(edge_lines(pack),
              (std::vector<std::string>{
                  R"(soft_fk Orders->Customers 0.75 {"from_column":"Customer_Id","to_column":"Id","reason":"column `Customer_Id` matches `<customer>_id` pattern"})",
                  R"(soft_fk Customers->Regions 0.75 {"from_column":"Region_Id","to_column":"Id","reason":"column `Region_Id` matches `<region>_id` pattern"})",
                  R"(soft_fk Orders->Customers 0.7 {"from_column":"Customer_Id","to_column":"Id","lineage_path_hops":2})",
                  R"(soft_fk Customers->Regions 0.7 {"from_column":"Region_Id","to_column":"Id","lineage_path_hops":2})",
              }));
    EXPECT_NE(pack["schema_summary"].get<std::string>().find(
                  "- orders \u2192 customers \u2192 regions (orders.Customer_Id = customers.Id; customers.Region_Id = regions.Id)"),
              std::string::npos);
}
