/*
 * Converts records to JSON in two forms: a readable one with keys in declared order, and a
 * canonical text used as hash input. The canonical form is made from the readable one by parsing
 * it into key-sorted objects and dumping it again, so both carry the same members. A change to a
 * to_json function here therefore also changes the canonical bytes and the hashes built on them.
 */
#include "zolan_index/model/json_form.hpp"

#include "zolan_index/error.hpp"

namespace varnoth::zolan_index::model {

namespace {

using OJ = nlohmann::ordered_json;

// The key stays present with null, which keeps an absent text distinct from an empty one.
OJ optional_text(const std::optional<std::string>& s) { return s ? OJ(*s) : OJ(nullptr); }

// nlohmann's plain json keeps members in a std::map, so its compact dump is the key-sorted form;
// with only strings, arrays and null it matches the canonical scheme byte for byte.
std::string canonical(const OJ& form) {
    try {
        // Parsing rebuilds nested objects too, so sorting reaches every level:
        // {"name":"x","column":"y"} becomes {"column":"y","name":"x"}. Arrays keep their order.
        // Text that is not UTF-8 already throws in the inner dump.
        return nlohmann::json::parse(form.dump()).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception& e) {
        throw IndexError::canonical_serialization(e.what());
    }
}

}  // namespace

OJ to_json(const Entity& e) {
    // Created as an array so that an entity without attributes gives [] and not null; the same
    // holds for joins.
    OJ attributes = OJ::array();
    for (const auto& a : e.attributes)
        attributes.push_back(OJ{{"name", a.name}, {"column", a.column}, {"role", to_string(a.role)}});
    OJ joins = OJ::array();
    for (const auto& j : e.joins)
        joins.push_back(OJ{{"to", j.to},
                           {"on", OJ{{"left", j.on.left}, {"right", j.on.right}}},
                           {"cardinality", to_string(j.cardinality)}});
    return OJ{{"name", e.name},
              {"description", e.description},
              {"canonical_table", e.canonical_table},
              {"primary_key", e.primary_key},
              {"attributes", attributes},
              {"joins", joins}};
}

// Filters keep their given order, so the same filters listed differently give different canonical
// bytes.
OJ to_json(const Metric& m) {
    return OJ{{"name", m.name},
              {"description", m.description},
              {"formula", m.formula},
              {"source", m.source},
              {"filters", m.filters},
              {"grain", m.grain},
              {"default_time_dim", optional_text(m.default_time_dim)},
              {"default_currency", optional_text(m.default_currency)},
              {"related_entity", optional_text(m.related_entity)}};
}

// The two lists are written as arrays even when empty, whereas the two optional texts turn into
// null.
OJ to_json(const SemanticDimension& d) {
    return OJ{{"name", d.name},
              {"description", d.description},
              {"source", d.source},
              {"column", d.column},
              {"type", to_string(d.type)},
              {"allowed_values", d.allowed_values},
              {"default_sort", d.default_sort},
              {"lookup_table", optional_text(d.lookup_table)},
              {"related_entity", optional_text(d.related_entity)}};
}

// These overloads let the hashing template call one name for all three record kinds.
std::string canonical_bytes(const Entity& entity) { return canonical(to_json(entity)); }
std::string canonical_bytes(const Metric& metric) { return canonical(to_json(metric)); }
std::string canonical_bytes(const SemanticDimension& dimension) { return canonical(to_json(dimension)); }

}  // namespace varnoth::zolan_index::model
