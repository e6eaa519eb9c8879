// Graph records and soft foreign keys: exact JSON forms, kinds read back, and the inference rules
// on a table of small schemas.
#include "graph_index/fk_infer.hpp"
#include "graph_index/graph_records.hpp"

#include "common/error.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

using namespace varnoth;
using namespace varnoth::graph_index;

// Comparing the dumped text, not the parsed value, makes key order part of the check. It also
// fails if a null attributes or payload is left out instead of being written as null.
TEST(GraphRecords, WritesKeysInOrderWithWeightsAsShortestFloats) {
    const GraphNode node{{GraphNodeKind::Column, "orders.id"}, "id", nullptr};
    EXPECT_EQ(node.to_json().dump(), R"({"node":{"kind":"column","id":"orders.id"},"label":"id","attributes":null})");

    GraphEdge edge{GraphEdgeKind::SoftFk, {GraphNodeKind::Table, "a"}, {GraphNodeKind::Table, "b"}, 0.75f, nullptr};
    EXPECT_EQ(edge.to_json().dump(),
              R"({"kind":"soft_fk","from":{"kind":"table","id":"a"},"to":{"kind":"table","id":"b"},"weight":0.75,"payload":null})");
    // A float weight is written as the shortest text that reads back as the same float: 0.9f gives
    // 0.9, where widening it to double first would give 0.8999999761581421. The product 0.7f *
    // 0.7f keeps its rounding and gives 0.48999998. JSON has no number for NaN or infinity, so
    // both become null.
    for (const auto& [weight, text] : {std::pair{1.0f, "1.0"}, {0.7f * 0.7f, "0.48999998"}, {NAN, "null"},
                                       {INFINITY, "null"}, {0.9f, "0.9"}}) {
        edge.weight = weight;
        EXPECT_EQ(edge.to_json()["weight"].dump(), text) << text;
    }
    // The indented text starts with a brace at offset 0, so a match at offset 1 means that nodes
    // is the first key of the view.
    const GraphView view{{node}, {}, "1 tables"};
    EXPECT_EQ(view.to_json().dump(2).find("\n  \"nodes\": ["), 1u);  // indented form, same keys
}

TEST(GraphRecords, EveryKindReadsBackAndUnknownTextIsRefused) {
    // Kinds are reached by number, 0 to 7 here and 0 to 8 for edges, so a kind with a higher value
    // is tested only once the bound is raised.
    for (int i = 0; i < 8; ++i) {
        const auto kind = static_cast<GraphNodeKind>(i);
        EXPECT_EQ(parse_node_kind(to_text(kind)), kind);
    }
    for (int i = 0; i < 9; ++i) {
        const auto kind = static_cast<GraphEdgeKind>(i);
        EXPECT_EQ(parse_edge_kind(to_text(kind)), kind);
    }
    // The round trip above would still pass if writer and reader changed a spelling together;
    // these two lines pin the text itself.
    EXPECT_EQ(to_text(GraphNodeKind::SinkProfile), "sink_profile");
    EXPECT_EQ(to_text(GraphEdgeKind::RuleApplies), "rule_applies");
    // Reading is case-sensitive, and a part of a name such as fk for soft_fk is refused, not
    // matched.
    EXPECT_THROW(parse_node_kind("Table"), InvalidInput);
    EXPECT_THROW(parse_edge_kind("fk"), InvalidInput);
}

namespace {

// Takes a vector of pairs, not a map, because the cases depend on table order and one of them
// needs two tables of the same name.
std::string schema(const std::vector<std::pair<std::string, std::vector<std::string>>>& tables) {
    Json doc = {{"tables", Json::array()}};
    for (const auto& [name, columns] : tables) {
        Json cols = Json::array();
        for (const auto& c : columns) cols.push_back({{"name", c}, {"data_type", "INTEGER"}});
        doc["tables"].push_back({{"name", name}, {"columns", cols}});
    }
    return doc.dump();
}

// Puts every compared field on one line and keeps the order of the result, so order is tested too.
// Two decimals keep float noise out of the comparison.
std::vector<std::string> describe(const std::vector<InferredFk>& keys) {
    std::vector<std::string> out;
    for (const auto& k : keys) {
        char confidence[16];
        std::snprintf(confidence, sizeof confidence, "%.2f", k.confidence);
        out.push_back(k.from_table + "." + k.from_column + "->" + k.to_table + "." + k.to_column + " " + confidence +
                      " " + k.reason);
    }
    return out;
}

}  // namespace

TEST(SoftForeignKeys, InferenceCases) {
    // The schema is held as text so that malformed documents can stand in the same table as
    // well-formed ones.
    struct Case {
        const char* label;
        std::string schema;
        std::vector<std::string> expected;
    };
    // Base and candidates work like this: customer_id leaves customer, which is tried as customer
    // before customers, and a candidate counts only if it has a usable key column. A bare id
    // ending needs enough letters before it: valid leaves val and matches, while paid would leave
    // pa and gives nothing although a table pa exists. A name match scores 0.75 and a shared
    // column 0.50; where both find the same pair, only the name match stays.
    const std::vector<Case> cases = {
        {"orders to customers by name pattern",
         schema({{"orders", {"id", "customer_id"}}, {"customers", {"id", "name"}}}),
         {"orders.customer_id->customers.id 0.75 column `customer_id` matches `<customer>_id` pattern"}},
        {"camel case id and _key suffix keep the column as written",
         schema({{"orders", {"id", "CustomerId", "customer_key"}}, {"customers", {"id"}}}),
         {"orders.CustomerId->customers.id 0.75 column `CustomerId` matches `<customer>_id` pattern",
          "orders.customer_key->customers.id 0.75 column `customer_key` matches `<customer>_id` pattern"}},
        {"singular table wins over plural",
         schema({{"orders", {"customer_id"}}, {"customers", {"id"}}, {"customer", {"id"}}}),
         {"orders.customer_id->customer.id 0.75 column `customer_id` matches `<customer>_id` pattern"}},
        {"_tbl and _table candidates", schema({{"orders", {"user_id", "shop_id"}}, {"user_tbl", {"pk"}}, {"shop_table", {"primary_key"}}}),
         {"orders.user_id->user_tbl.pk 0.75 column `user_id` matches `<user>_id` pattern",
          "orders.shop_id->shop_table.primary_key 0.75 column `shop_id` matches `<shop>_id` pattern"}},
        {"own table is skipped", schema({{"users", {"id", "user_id"}}}), {}},
        {"same-named column when the target has no id, then the shared-column duplicate is dropped",
         schema({{"order_items", {"product_id"}}, {"products", {"product_id"}}}),
         {"order_items.product_id->products.product_id 0.75 column `product_id` matches `<product>_id` pattern"}},
        {"target without a key column tries the next candidate",
         schema({{"orders", {"customer_id"}}, {"customer", {"label"}}, {"customers", {"id"}}}),
         {"orders.customer_id->customers.id 0.75 column `customer_id` matches `<customer>_id` pattern"}},
        {"id, pk, uuid, paid, _id give no base", schema({{"t", {"id", "pk", "uuid", "paid", "_id"}}, {"pa", {"id"}}}), {}},
        {"valid yields val", schema({{"t", {"valid"}}, {"val", {"id"}}}),
         {"t.valid->val.id 0.75 column `valid` matches `<val>_id` pattern"}},
        {"shared column, generic names ignored in any case",
         schema({{"orders", {"region_code", "created_at", "ID", "Name"}}, {"stores", {"region_code", "created_at", "id", "name"}}}),
         {"orders.region_code->stores.region_code 0.50 both tables have a column named `region_code`"}},
        {"later table of the same name replaces the earlier",
         schema({{"orders", {"customer_id"}}, {"customers", {"code"}}, {"customers", {"id"}}}),
         {"orders.customer_id->customers.id 0.75 column `customer_id` matches `<customer>_id` pattern"}},
        {"not JSON", "{", {}},
        {"empty object", "{}", {}},
        {"tables is an object", R"({"tables": {"name": "x"}})", {}},
    };
    // Whole lists are compared, so a surplus key fails like a missing one. Unusable schemas must
    // give an empty list; an exception would fail the test.
    for (const auto& c : cases) EXPECT_EQ(describe(infer_soft_fks(c.schema)), c.expected) << c.label;
}
