// One table of YAML files, a row per reading rule: what reads, to what, and what fails with which
// message.
#include "zolan_index/model/json_form.hpp"
#include "zolan_index/model/yaml_reader.hpp"
#include "zolan_index/model/yaml_writer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace varnoth::zolan_index::model {
namespace {

const std::string kEntityHead = "name: orders\ncanonical_table: sales.orders\nprimary_key: order_id\n";
const std::string kMetricHead = "name: revenue\nformula: sum(x)\nsource: orders\ngrain: day\n";
const std::string kDimHead = "name: region\nsource: orders\ncolumn: region\n";

enum class Kind { entity, metric, dimension };

std::string read_as_json(Kind kind, const std::string& yaml) {
    switch (kind) {
    case Kind::entity: return to_json(read_entity_yaml(yaml)).dump();
    case Kind::metric: return to_json(read_metric_yaml(yaml)).dump();
    case Kind::dimension: return to_json(read_dimension_yaml(yaml)).dump();
    }
    return {};
}

struct Case {
    const char* label;
    Kind kind;
    std::string yaml;
    std::string expect;  // a fragment of the JSON form, or of the error message when `fails`
    bool fails = false;
};

TEST(YamlReader, ReadingRules) {
    const Case cases[] = {
        {"defaults of an entity with only the required keys", Kind::entity, kEntityHead,
         R"({"name":"orders","description":"","canonical_table":"sales.orders","primary_key":"order_id","attributes":[],"joins":[]})"},
        {"metric without grain", Kind::metric, "name: r\nformula: f\nsource: s\n", "missing field `grain`", true},
        {"missing keys reported in declared order", Kind::entity, "primary_key: x\n", "missing field `name`", true},
        {"absent optional text is null", Kind::metric, kMetricHead, R"("default_currency":null)"},
        {"enumeration words are case-sensitive", Kind::dimension, kDimHead + "type: Numeric\n",
         "unknown variant `Numeric`, expected one of `categorical`, `numeric`, `temporal`, `boolean`", true},
        {"lower-case enumeration reads", Kind::dimension, kDimHead + "type: numeric\n", R"("type":"numeric")"},
        {"unknown role lists the eight words", Kind::entity,
         kEntityHead + "attributes:\n  - {name: a, column: a, role: string}\n",
         "expected one of `id`, `text`, `category`, `number`, `timestamp`, `pii`, `boolean`, `json`", true},
        {"on as a list of pairs", Kind::entity,
         kEntityHead + "joins:\n  - to: c\n    on: [[a, b]]\n    cardinality: many_to_one\n",
         "expected struct JoinKey", true},
        {"on is a key, yes/no stay texts", Kind::entity,
         kEntityHead + "description: yes\njoins:\n  - to: 'no'\n    on: {left: on, right: off}\n    cardinality: one_to_one\n",
         R"("description":"yes","canonical_table")"},
        {"plain number is text", Kind::entity, "name: 42\ncanonical_table: t\nprimary_key: k\n", R"({"name":"42")"},
        {"plain ~ is absent", Kind::dimension, kDimHead + "type: boolean\nlookup_table: ~\n", R"("lookup_table":null)"},
        {"plain null is absent", Kind::dimension, kDimHead + "type: boolean\nlookup_table: NULL\n",
         R"("lookup_table":null)"},
        {"empty value is absent", Kind::dimension, kDimHead + "type: boolean\nlookup_table:\n", R"("lookup_table":null)"},
        {"quoted null is text", Kind::dimension, kDimHead + "type: boolean\nlookup_table: 'null'\n",
         R"("lookup_table":"null")"},
        {"list with no value is empty", Kind::metric, kMetricHead + "filters:\n", R"("filters":[])"},
        {"list written as ~ fails", Kind::metric, kMetricHead + "filters: ~\n", "expected a sequence", true},
        {"bare required key holds empty text", Kind::entity, "name:\ncanonical_table: t\nprimary_key: k\n",
         R"({"name":"")"},
        {"unknown key at top", Kind::entity, kEntityHead + "owner: me\n", "unknown field `owner`, expected one of `name`", true},
        {"unknown key inside on", Kind::entity,
         kEntityHead + "joins:\n  - to: c\n    on: {left: a, right: b, owner: x}\n    cardinality: one_to_one\n",
         "unknown field `owner`", true},
        {"duplicate key", Kind::entity, kEntityHead + "name: again\n", "duplicate field `name`", true},
        {"empty file", Kind::entity, "", "no yaml document", true},
        {"comments only", Kind::entity, "# nothing\n", "no yaml document", true},
        {"two documents", Kind::entity, kEntityHead + "---\n" + kEntityHead, "more than one yaml document", true},
        {"document with no content", Kind::entity, "---\n", "missing field `name`", true},
        {"top level a list", Kind::metric, "- a\n", "expected struct Metric", true},
        {"top level a text", Kind::dimension, "hello\n", "expected struct SemanticDimension", true},
        {"attribute entry not a mapping", Kind::entity, kEntityHead + "attributes: [x]\n", "expected struct Attribute", true},
        {"join entry not a mapping", Kind::entity, kEntityHead + "joins: [x]\n", "expected struct Join", true},
        {"key not a scalar", Kind::entity, "? [a]\n: b\n", "expected field identifier", true},
        {"role not a scalar", Kind::entity, kEntityHead + "attributes:\n  - {name: a, column: a, role: [x]}\n",
         "expected variant identifier", true},
        {"anchors refused", Kind::entity, "name: &n orders\ncanonical_table: t\nprimary_key: k\n", "anchors", true},
        {"aliases refused", Kind::metric, "name: a\nformula: f\nsource: s\ngrain: g\nfilters: &l [a]\ndescription: *l\n",
         "anchors", true},
        {"nesting capped", Kind::entity, kEntityHead + "description: " + std::string(40, '[') + std::string(40, ']') + "\n",
         "nesting is deeper", true},
        {"oversized file", Kind::entity, kEntityHead + "description: " + std::string(kMaxYamlBytes, 'x') + "\n",
         "larger than", true},
        {"syntax error carries a position", Kind::entity, "name: [unclosed\n", "line ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.fails) {
            try {
                read_as_json(c.kind, c.yaml);
                ADD_FAILURE() << "read succeeded";
            } catch (const YamlReadError& e) {
                EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << e.what();
            }
        } else {
            EXPECT_NE(read_as_json(c.kind, c.yaml).find(c.expect), std::string::npos) << read_as_json(c.kind, c.yaml);
        }
    }
}

TEST(YamlReader, KeyOrderDoesNotReachCanonicalFormButListOrderDoes) {
    const auto a = read_metric_yaml("name: r\nformula: f\nsource: s\ngrain: g\nfilters: [x, y]\n");
    const auto b = read_metric_yaml("filters: [x, y]\ngrain: g\nsource: s\nformula: f\nname: r\n");
    const auto c = read_metric_yaml("name: r\nformula: f\nsource: s\ngrain: g\nfilters: [y, x]\n");
    EXPECT_EQ(canonical_bytes(a), canonical_bytes(b));
    EXPECT_NE(canonical_bytes(a), canonical_bytes(c));
    Metric d = a;
    d.default_currency = "";
    EXPECT_NE(canonical_bytes(a), canonical_bytes(d));  // absent and empty differ
}

TEST(YamlReader, WriterOutputReadsBackEqual) {
    Metric m;
    m.name = "null";
    m.formula = "yes";
    m.source = "42";
    m.grain = "~";
    m.filters = {"", "on"};
    m.default_currency = "";
    EXPECT_EQ(read_metric_yaml(to_yaml(m)), m);
    const auto e = read_entity_yaml(kEntityHead +
                                    "attributes:\n  - {name: id, column: id, role: id}\n"
                                    "joins:\n  - {to: c, on: {left: id, right: cid}, cardinality: many_to_many}\n");
    EXPECT_EQ(read_entity_yaml(to_yaml(e)), e);
}

}  // namespace
}  // namespace varnoth::zolan_index::model
