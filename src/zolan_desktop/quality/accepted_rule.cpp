#include "quality/accepted_rule.hpp"

#include "common/error.hpp"

namespace varnoth::quality {
namespace {

using sql::Dialect;

const char* text_type(Dialect d) {
    switch (d) {
        case Dialect::PostgreSql: return "TEXT";
        case Dialect::BigQuery:
        case Dialect::Spark: return "STRING";
        default: return "VARCHAR";
    }
}

std::string as_text(Dialect d, const std::string& column) {
    return "CAST(" + column + " AS " + text_type(d) + ")";
}

std::string as_number(Dialect d, const std::string& column) {
    switch (d) {
        case Dialect::BigQuery: return "CAST(" + column + " AS FLOAT64)";
        case Dialect::Trino:
        case Dialect::Spark: return "CAST(" + column + " AS DOUBLE)";
        default: return "CAST(" + column + " AS DOUBLE PRECISION)";
    }
}

std::string matches(Dialect d, const std::string& value, const std::string& pattern) {
    switch (d) {
        case Dialect::PostgreSql: return value + " ~ " + pattern;
        case Dialect::BigQuery: return "REGEXP_CONTAINS(" + value + ", " + pattern + ")";
        case Dialect::Trino: return "regexp_like(" + value + ", " + pattern + ")";
        case Dialect::Spark: return "(" + value + " RLIKE " + pattern + ")";
        default: return "regexp_matches(" + value + ", " + pattern + ")";
    }
}

// A bound written as the shortest text that reads back to the same double; null (a bound that
// was not finite) leaves that side open.
void add_bound(std::string& where, const Json& bound, const std::string& value, const char* op) {
    if (!bound.is_number()) return;
    if (!where.empty()) where += " OR ";
    where += value + " " + op + " " + bound.dump();
}

std::string violation_count(const std::string& where) {
    return "SELECT COUNT(*) AS violations FROM {{data_sql}} AS suggestion_data WHERE " + where;
}

std::string string_member(const Json& entry, const char* key) {
    auto it = entry.find(key);
    if (it == entry.end() || !it->is_string()) throw InvalidInput(std::string("suggested rule has no `") + key + "`");
    return it->get<std::string>();
}

}  // namespace

std::string accepted_rule_document(const DqRuleSuggestionDraft& draft, Dialect dialect) {
    Json body = Json::parse(draft.rule_json, nullptr, false);
    const Json* entry = nullptr;
    if (body.is_object() && body.contains("expectations") && body["expectations"].is_array() &&
        !body["expectations"].empty() && body["expectations"][0].is_object())
        entry = &body["expectations"][0];
    if (!entry) throw InvalidInput("suggested rule has no expectation");
    const std::string expectation = string_member(*entry, "expectation");
    const std::string column = string_member(*entry, "column");

    if (expectation == "not_null" || expectation == "unique") {
        Json check = Json::object();
        if (entry->contains("id")) check["id"] = (*entry)["id"];
        check["expectation"] = expectation;
        check["column"] = column;
        return compact_json(Json{{"checks", Json::array({check})}});
    }

    const std::string quoted = sql::quote_identifier(dialect, column);
    std::string where;
    if (expectation == "between") {
        const std::string value = as_number(dialect, quoted);
        add_bound(where, entry->value("min", Json()), value, "<");
        add_bound(where, entry->value("max", Json()), value, ">");
        where = quoted + " IS NOT NULL AND (" + (where.empty() ? "1 = 0" : where) + ")";
    } else if (expectation == "accepted_values") {
        auto values = entry->find("values");
        if (values == entry->end() || !values->is_array() || values->empty())
            throw InvalidInput("suggested rule has no `values`");
        std::string list;
        for (const Json& v : *values) {
            if (!v.is_string()) throw InvalidInput("suggested rule has a value that is not text");
            list += (list.empty() ? "" : ", ") + sql::quote_string_literal(dialect, v.get<std::string>());
        }
        where = quoted + " IS NOT NULL AND " + as_text(dialect, quoted) + " NOT IN (" + list + ")";
    } else if (expectation == "regex") {
        const std::string pattern = sql::quote_string_literal(dialect, string_member(*entry, "pattern"));
        where = quoted + " IS NOT NULL AND NOT " + matches(dialect, as_text(dialect, quoted), pattern);
    } else {
        throw InvalidInput("Unsupported DQ expectation: " + expectation);
    }
    return compact_json(Json{{"assertion_sql", violation_count(where)}});
}

}  // namespace varnoth::quality
