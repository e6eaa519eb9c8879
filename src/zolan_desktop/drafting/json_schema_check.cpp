/*
 * Walks a schema and a value side by side and collects readable complaints instead of stopping at
 * the first. `json_schema_violations` starts the recursion at the path "$", and `check` extends
 * that path and appends to one shared list as it descends into items and properties. A type
 * mismatch ends the checks for that node only; its siblings are still visited.
 */
#include "drafting/json_schema_check.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

namespace {

// A type name outside this list matches nothing, so a misspelt one rejects every value. "integer"
// goes by how the number is stored: 3 passes and 3.0 does not, while "number" takes both.
bool has_type(const Json& value, const std::string& type) {
    if (type == "object") return value.is_object();
    if (type == "array") return value.is_array();
    if (type == "string") return value.is_string();
    if (type == "boolean") return value.is_boolean();
    if (type == "null") return value.is_null();
    if (type == "integer") return value.is_number_integer();
    if (type == "number") return value.is_number();
    return false;
}

// A list matches when one of its names fits, and entries that are not strings are skipped. An
// empty list, or a "type" that is neither string nor list, matches nothing.
bool type_matches(const Json& type, const Json& value) {
    if (type.is_string()) return has_type(value, type.get<std::string>());
    if (type.is_array()) {
        for (const auto& t : type)
            if (t.is_string() && has_type(value, t.get<std::string>())) return true;
    }
    return false;
}

void check(const Json& schema, const Json& value, const std::string& path, std::vector<std::string>& out) {
    // A schema that is not an object sets no constraint.
    if (!schema.is_object()) return;
    if (auto t = schema.find("type"); t != schema.end() && !type_matches(*t, value)) {
        // A single name is printed bare and a list as JSON, for example `$.a: expected
        // ["string","null"]`.
        out.push_back(path + ": expected " + (t->is_string() ? t->get<std::string>() : t->dump()));
        // Stops here so that a value of the wrong type yields one complaint, not further ones
        // about its bounds or members.
        return;
    }
    if (value.is_number()) {
        // Bounds are inclusive and compared as doubles: with a minimum of 1, the value 1 passes
        // and 0 reports "below minimum 1".
        double v = value.get<double>();
        if (auto m = schema.find("minimum"); m != schema.end() && m->is_number() && v < m->get<double>())
            out.push_back(path + ": below minimum " + m->dump());
        if (auto m = schema.find("maximum"); m != schema.end() && m->is_number() && v > m->get<double>())
            out.push_back(path + ": above maximum " + m->dump());
    }
    if (value.is_array()) {
        if (auto m = schema.find("minItems"); m != schema.end() && m->is_number_integer() &&
                                               static_cast<int64_t>(value.size()) < m->get<int64_t>())
            out.push_back(path + ": fewer than " + m->dump() + " items");
        if (auto m = schema.find("maxItems"); m != schema.end() && m->is_number_integer() &&
                                               static_cast<int64_t>(value.size()) > m->get<int64_t>())
            out.push_back(path + ": more than " + m->dump() + " items");
        // One schema covers all elements. The index joins the path, so element 2 under "$.rows" is
        // reported at "$.rows[2]".
        if (auto items = schema.find("items"); items != schema.end())
            for (size_t i = 0; i < value.size(); ++i)
                check(*items, value[i], path + "[" + std::to_string(i) + "]", out);
    }
    if (value.is_object()) {
        if (auto required = schema.find("required"); required != schema.end() && required->is_array())
            for (const auto& key : *required)
                if (key.is_string() && !value.contains(key.get<std::string>()))
                    out.push_back(path + ": missing required property \"" + key.get<std::string>() + "\"");
        // An absent property is passed over here; only "required" above complains about it.
        if (auto props = schema.find("properties"); props != schema.end() && props->is_object())
            for (const auto& [key, sub] : props->items())
                if (auto v = value.find(key); v != value.end()) check(sub, *v, path + "." + key, out);
    }
}

}  // namespace

std::vector<std::string> json_schema_violations(const Json& schema, const Json& value) {
    std::vector<std::string> out;
    check(schema, value, "$", out);
    return out;
}

}  // namespace varnoth
