/*
 * Answers questions about columns, entities, joins and metrics from the schema's JSON text and
 * from what the knowledge base holds. The plain functions compute heuristics from the schema
 * alone; the tool functions add a stored profile, search hits, registered joins or a registered
 * metric. Stored profiles, joins and metrics are looked up by a signature computed from the schema
 * text, so the same text must be used for the lookup and the heuristic. If such a lookup throws,
 * the tool goes on as if nothing were stored. The confidence in the record shows which source the
 * answer rests on.
 */
#include "tool_dispatch/schema_tools.hpp"

#include "common/ascii_case.hpp"
#include "common/json_describe.hpp"
#include "common/json_optional.hpp"
#include "common/unicode_text.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/rag_corpus_store.hpp"
#include "memory/semantic_layer_store.hpp"
#include "memory/workspace_docs_store.hpp"
#include "nl2sql/schema_signature.hpp"
#include "tool_dispatch/context_bundle.hpp"

#include <nlohmann/json.hpp>

#include <cmath>

namespace varnoth {

namespace {

using text::ascii_lower;

// A name that is not a string counts as empty.
std::string name_of(const Json& value) {
    if (value.is_object())
        if (auto it = value.find("name"); it != value.end() && it->is_string()) return it->get<std::string>();
    return "";
}

// Returns a reference into the given table, or to one shared empty array, so the table must
// outlive the result. Callers can loop over it without testing for a missing or malformed list.
const Json& columns_of(const Json& table) {
    static const Json none = Json::array();
    if (table.is_object())
        if (auto it = table.find("columns"); it != table.end() && it->is_array()) return *it;
    return none;
}

// The schema's "tables" array, or null when the text is not a schema.
Json tables_of(std::string_view schema_json) {
    Json schema = parse_json_or_discarded(schema_json);
    if (schema.is_discarded() || !schema.is_object() || !schema.contains("tables") || !schema["tables"].is_array())
        return nullptr;
    // Returned by value, because the parsed schema ends with this function.
    return schema["tables"];
}

}  // namespace

// Guesses a column's role from its declared type and its name. Table and column names must match
// exactly, including case; the first table with the name decides, and a failed search throws
// ToolFailure.
std::string infer_column_role(std::string_view schema_json, const std::string& table, const std::string& column) {
    Json schema = parse_json_or_discarded(schema_json);
    if (schema.is_discarded()) throw ToolFailure("invalid schema_json");
    if (!schema.is_object() || !schema.contains("tables") || !schema["tables"].is_array())
        throw ToolFailure("schema has no tables");
    for (const auto& t : schema["tables"]) {
        if (name_of(t) != table) continue;
        for (const auto& c : columns_of(t)) {
            if (name_of(c) != column) continue;
            // Both spellings of the type key are accepted, data_type first. A missing type, or one
            // that is not a string, is treated as empty text, which leaves only the name to go by.
            const Json* type = nullptr;
            if (c.contains("data_type"))
                type = &c["data_type"];
            else if (c.contains("dataType"))
                type = &c["dataType"];
            const std::string t_lower = ascii_lower(type && type->is_string() ? type->get<std::string>() : "");
            const std::string n_lower = ascii_lower(column);
            auto has = [&](const char* part) { return t_lower.find(part) != std::string::npos; };
            // The time test must come before the numeric one: an integer column called event_time
            // is a timestamp, not a metric. The types are matched as parts of words, so bigint
            // counts as int.
            if (has("timestamp") || has("date") || n_lower.find("time") != std::string::npos) return "timestamp";
            if (has("int") || has("float") || has("double") || has("decimal")) return "metric";
            // The remaining columns, such as a varchar or one without a type, are dimensions.
            return "dimension";
        }
        // The table was found but the column was not; later tables are not searched.
        throw ToolFailure("column " + column + " not found on table " + table);
    }
    throw ToolFailure("table " + table + " not found in schema");
}

// Looks for each schema name inside the phrase, ignoring ASCII case. For "total by orders", a
// table orders scores 0.9 and its column total is listed as orders.total with 0.75. Text that is
// not a schema gives an empty list instead of an error.
Json lexical_entity_matches(std::string_view schema_json, const std::string& phrase) {
    Json matches = Json::array();
    Json tables = tables_of(schema_json);
    if (tables.is_null()) return matches;
    const std::string p = ascii_lower(phrase);
    for (const auto& t : tables) {
        const std::string table = name_of(t);
        if (p.find(ascii_lower(table)) != std::string::npos)
            matches.push_back({{"kind", "table"}, {"name", table}, {"score", 0.9}});
        // Columns are tested even when their table is not mentioned, since a phrase may name only
        // the column.
        for (const auto& c : columns_of(t)) {
            const std::string column = name_of(c);
            if (p.find(ascii_lower(column)) != std::string::npos)
                matches.push_back({{"kind", "column"}, {"name", table + "." + column}, {"score", 0.75}});
        }
    }
    return matches;
}

// Proposes a join for each left column whose name also occurs on the right, ignoring ASCII case.
// The table names must match exactly, unlike those of registered joins in run_join_suggest_tool.
Json suggest_join_columns(std::string_view schema_json, const std::string& left, const std::string& right) {
    Json schema;
    try {
        // Uses the throwing parser, so that the parser's message can be passed on in the failure.
        schema = parse_json_text(schema_json);
    } catch (const std::exception& e) {
        throw ToolFailure(std::string("invalid schema_json: ") + e.what());
    }
    if (!schema.is_object() || !schema.contains("tables") || !schema["tables"].is_array())
        throw ToolFailure("schema_json has no tables");
    std::vector<std::string> left_columns, right_columns;
    for (const auto& t : schema["tables"]) {
        const std::string name = name_of(t);
        auto* target = name == left ? &left_columns : name == right ? &right_columns : nullptr;
        if (!target) continue;
        // Columns without a string name are skipped; as empty names they would match each other
        // below.
        for (const auto& c : columns_of(t))
            if (c.is_object() && c.contains("name") && c["name"].is_string()) target->push_back(c["name"]);
    }
    // A table that is absent and one without named columns end in the same failure, which names
    // both tables.
    if (left_columns.empty() || right_columns.empty())
        throw ToolFailure("Could not find columns for one or both tables (left=" + left + ", right=" + right + ")");
    Json out = Json::array();
    for (const auto& l : left_columns)
        for (const auto& r : right_columns)
            if (text::equals_ignoring_ascii_case(l, r)) {
                // In the hint, a stands for the left table and b for the right, so the query that
                // uses it must give them those aliases.
                out.push_back({{"kind", "name_overlap"}, {"column", l}, {"confidence", 0.6},
                               {"sql_hint", "ON a." + l + " = b." + l}});
                // One suggestion per left column is enough, even if several right columns differ
                // only in case.
                break;
            }
    return out;
}

// Returns 0 only for text that is not a schema. Tables with 3 and 4 columns give 7, and a schema
// without any columns gives 1, so the two cases stay apart.
int64_t schema_table_column_count(std::string_view schema_json) {
    Json tables = tables_of(schema_json);
    if (tables.is_null()) return 0;
    int64_t n = 0;
    for (const auto& t : tables) n += static_cast<int64_t>(columns_of(t).size());
    return std::max<int64_t>(n, 1);
}

ToolSuccess run_profile_column_tool(const ToolCall& call) {
    const std::string schema = required_string(call.input, "profile.column", "schema_json");
    const std::string table = required_string(call.input, "profile.column", "table");
    const std::string column = required_string(call.input, "profile.column", "column");
    // Runs before the stored profile is read and outside the try block, so an unknown table or
    // column fails the tool instead of giving an empty answer.
    const std::string role = infer_column_role(schema, table, column);
    Json payload = Json::object();
    payload["table"] = table;
    payload["column"] = column;
    payload["role_hint"] = role;
    payload["notes"] = {"Heuristic from schema JSON; merged sampled profile when available (Phase 2)."};
    bool merged = false;
    try {
        // The stored profile only enriches the answer: a missing or unreadable one is skipped.
        if (auto text = memory::get_data_profile_for_signature(*call.kb, schema_signature_for_external(schema))) {
            Json profile = parse_json_or_discarded(*text);
            const Json tables = profile.is_object() && profile.contains("tables") ? profile["tables"] : Json::array();
            // Anything but an array is replaced by an empty one, so a malformed profile adds
            // nothing and raises no error.
            for (const auto& t : tables.is_array() ? tables : Json::array()) {
                if (name_of(t) != table) continue;
                for (const auto& c : columns_of(t))
                    if (name_of(c) == column) {
                        // The stored column entry is copied whole next to the heuristic role and
                        // does not change that role.
                        payload["data_profile"] = c;
                        merged = true;
                        break;
                    }
                break;
            }
        }
    } catch (const std::exception&) {
        merged = false;
    }
    Json summary = Json::object();
    summary["table"] = table;
    summary["column"] = column;
    summary["role_hint"] = role;
    summary["merged_data_profile"] = merged;
    return {payload.dump(), merged ? tool_record(call.tool_name, std::move(summary), 0.78,
                                                 "Schema heuristics + persisted data profile column stats")
                                   : tool_record(call.tool_name, std::move(summary), 0.55,
                                                 "Column role inferred from declared data types and naming")};
}

ToolSuccess run_entity_resolve_tool(const ToolCall& call) {
    const std::string phrase = required_string(call.input, "entity.resolve", "phrase");
    // The schema argument wins; without it, the schema carried by the call is used.
    const std::string schema = input_string(call.input, "schema_json").value_or(call.schema_json);
    try {
        // Seeding comes before the search below, so that the search can find entries from this
        // schema. A failure here stops the tool, unlike the optional lookups in the other tools.
        seed_rag_from_schema_json(*call.kb, schema);
    } catch (const std::exception& e) {
        throw ToolFailure(std::string("rag seed: ") + e.what());
    }
    Json matches = lexical_entity_matches(schema, phrase);
    // A phrase that yields no search pattern leaves just the lexical matches.
    if (auto pattern = fts_or_pattern(phrase))
        for (const auto& hit : memory::rag_search_match(*call.kb, *pattern, 6)) {
            // Maps the search score into the range 0 to 1: a score of 0 gives 1.0, and 3 or -3
            // gives 0.25. Infinity and NaN are set to 1.0 before the division, since JSON has no
            // way to write NaN.
            const double score = std::isfinite(hit.score) ? std::min(1.0, 1.0 / (1.0 + std::fabs(hit.score))) : 1.0;
            matches.push_back({{"kind", "rag"}, {"name", hit.source_ref}, {"score", score}});
        }
    // The count must be taken here, because the return statement moves the matches away.
    Json summary = {{"match_count", matches.size()}};
    return {Json{{"matches", std::move(matches)}}.dump(),
            tool_record(call.tool_name, std::move(summary), 0.6, "Lexical schema match + RAG hits")};
}

// Returns registered joins and name overlaps in two separate lists, so a caller can prefer the
// registered ones.
ToolSuccess run_join_suggest_tool(const ToolCall& call) {
    const std::string schema = required_string(call.input, "join.suggest", "schema_json");
    const std::string left = required_string(call.input, "join.suggest", "left_table");
    const std::string right = required_string(call.input, "join.suggest", "right_table");
    Json registered = Json::array();
    try {
        for (const auto& j : memory::list_semantic_layer(*call.kb, schema_signature_for_external(schema)).joins) {
            // A join may be registered in either direction. One stored as orders.customer_id to
            // customers.id, asked for with customers on the left, is turned round to give left_key
            // id and right_key customer_id. Testing forward first keeps a table joined to itself
            // from being turned.
            const bool forward = text::equals_ignoring_ascii_case(j.left_table, left) &&
                                 text::equals_ignoring_ascii_case(j.right_table, right);
            const bool reverse = !forward && text::equals_ignoring_ascii_case(j.left_table, right) &&
                                 text::equals_ignoring_ascii_case(j.right_table, left);
            if (!forward && !reverse) continue;
            Json s = Json::object();
            s["left_table"] = forward ? j.left_table : j.right_table;
            s["left_key"] = forward ? j.left_key : j.right_key;
            s["right_table"] = forward ? j.right_table : j.left_table;
            s["right_key"] = forward ? j.right_key : j.left_key;
            s["cardinality"] = j.cardinality;
            s["source"] = "semantic_join";
            s["confidence"] = 0.95;
            registered.push_back(std::move(s));
        }
    } catch (const std::exception&) {
        // Joins gathered before the error are dropped too, so the list is either complete or
        // empty.
        registered = Json::array();  // the semantic layer only adds to the heuristic
    }
    // Runs even when registered joins were found, and outside the try block: a table without named
    // columns in the schema fails the whole tool.
    Json heuristic = suggest_join_columns(schema, left, right);
    // Both sizes are read before the arrays are moved into the payload. The total below is a plain
    // sum, so a join found both ways counts twice.
    const auto r = registered.size(), h = heuristic.size();
    Json payload = {{"suggestions", std::move(registered)}, {"heuristic_fallback", std::move(heuristic)}};
    Json summary = {{"registered", r}, {"heuristic", h}, {"suggestion_count", r + h}};
    return {payload.dump(),
            r > 0 ? tool_record(call.tool_name, std::move(summary), 0.9,
                                "Matched semantic_join(s); heuristic overlap attached as fallback")
                  : tool_record(call.tool_name, std::move(summary), 0.55,
                                "No registered semantic_join; heuristic column-name overlap")};
}

namespace {

// Shared by the compute and validate tools, so both agree on what counts as registered.
std::optional<memory::SemanticMetricRow> registered_metric(const ToolCall& call, const std::string& name,
                                                           const std::string& schema) {
    try {
        return memory::get_semantic_metric_by_name(*call.kb, schema_signature_for_external(schema), name);
    } catch (const std::exception&) {
        return std::nullopt;  // an unreadable semantic layer counts as "not registered"
    }
}

}  // namespace

ToolSuccess run_metric_compute_tool(const ToolCall& call) {
    const std::string name = input_string(call.input, "metric_id").value_or("rowcount_proxy");
    const std::string schema = input_string(call.input, "schema_json").value_or(call.schema_json);
    if (auto metric = registered_metric(call, name, schema)) {
        // A registered metric is reported by its definition; no value is computed here.
        Json payload = Json::object();
        payload["metric_id"] = metric->metric_id;
        payload["metric_name"] = metric->name;
        payload["expression_sql"] = metric->expression_sql;
        // An unset grain or dialect is written as null, so the key stays in the payload.
        payload["grain"] = or_null(metric->grain);
        payload["dialect"] = or_null(metric->dialect);
        payload["source"] = "semantic_layer";
        Json summary = {{"metric_id", metric->metric_id}, {"source", "semantic_layer"}};
        return {payload.dump(),
                tool_record(call.tool_name, std::move(summary), 0.85, "Resolved metric from semantic_metric table")};
    }
    const double value = static_cast<double>(schema_table_column_count(schema));
    Json payload = {{"metric_id", name}, {"value", value}, {"unit", "proxy_rows"}, {"source", "schema_shape_proxy"}};
    Json summary = {{"metric_id", name}, {"value", value}, {"source", "proxy"}};
    return {payload.dump(), tool_record(call.tool_name, std::move(summary), 0.5,
                                        "No matching semantic_metric; falling back to column-cardinality proxy")};
}

// Looks the metric up and writes nothing. An unregistered name is still valid as long as it is not
// blank, with registered set to false and a confidence of 0.6.
ToolSuccess run_metric_validate_tool(const ToolCall& call) {
    const std::string name = input_string(call.input, "metric_id").value_or("");
    const std::string schema = input_string(call.input, "schema_json").value_or(call.schema_json);
    const bool registered = registered_metric(call, name, schema).has_value();
    // A name of spaces only is trimmed to nothing and is invalid unless it is registered, just
    // like a missing metric_id.
    const bool valid = registered || !text::trim(name).empty();
    Json payload = Json::object();
    payload["valid"] = valid;
    payload["registered"] = registered;
    payload["reason"] = registered ? "metric found in semantic_metric"
                        : valid    ? "metric_id non-empty but not yet registered; consider semantic_metric upsert"
                                   : "metric_id required";
    Json summary = {{"valid", valid}, {"registered", registered}};
    return {payload.dump(), tool_record(call.tool_name, std::move(summary), registered ? 0.9 : 0.6,
                                        "Gate against semantic_metric registry")};
}

}  // namespace varnoth
