#include "quality/accepted_rule.hpp"

#include "common/error.hpp"
#include "common/json_describe.hpp"
#include "common/unicode_text.hpp"
#include "sql/text_case.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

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

std::string value_text(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number() || v.is_boolean()) return v.dump();
    throw InvalidInput("suggested rule has a value that is not text");
}

// The rows that break one of the three expectations the rule store has no check for; `column`
// is already in the form the SQL takes.
std::string broken_rows_where(Dialect dialect, const std::string& expectation, const Json& entry,
                              const std::string& column, const std::string& label) {
    if (expectation == "between") {
        const std::string value = as_number(dialect, column);
        std::string where;
        add_bound(where, entry.value("min", Json()), value, "<");
        add_bound(where, entry.value("max", Json()), value, ">");
        return column + " IS NOT NULL AND (" + (where.empty() ? "1 = 0" : where) + ")";
    }
    if (expectation == "accepted_values") {
        auto values = entry.find("values");
        if (values == entry.end() || !values->is_array() || values->empty())
            throw InvalidInput(label + " has no `values`");
        std::string list;
        for (const Json& v : *values) list += (list.empty() ? "" : ", ") + sql::quote_string_literal(dialect, value_text(v));
        return column + " IS NOT NULL AND " + as_text(dialect, column) + " NOT IN (" + list + ")";
    }
    auto pattern = entry.find("pattern");
    if (pattern == entry.end() || !pattern->is_string() || pattern->get_ref<const std::string&>().empty())
        throw InvalidInput(label + " has no `pattern`");
    return column + " IS NOT NULL AND NOT " +
           matches(dialect, as_text(dialect, column), sql::quote_string_literal(dialect, pattern->get<std::string>()));
}

// The kinds the rule store checks itself, and those only an assertion can state.
bool is_check_kind(const std::string& e) {
    return e == "not_null" || e == "unique" || e == "row_count_min" || e == "row_count_max";
}

bool is_assertion_kind(const std::string& e) {
    return e == "accepted_values" || e == "between" || e == "regex" || e == "freshness" || e == "sql";
}

bool needs_column(const std::string& e) { return e != "row_count_min" && e != "row_count_max" && e != "sql"; }

// The trimmed column an expectation needs, refused under the expectation's own name.
std::string required_column(const Json& entry, const std::string& expectation, const std::string& label) {
    std::string column;
    auto c = entry.find("column");
    if (c != entry.end() && c->is_string()) column = std::string(text::trim(c->get_ref<const std::string&>()));
    if (column.empty()) throw InvalidInput(label + " expectation " + expectation + " requires column");
    return column;
}

// A custom SQL expectation's text, refused under the expectation's own name when blank.
std::string custom_sql(const Json& entry, const std::string& label) {
    auto sql = entry.find("sql");
    if (sql == entry.end() || !sql->is_string() || text::blank(sql->get_ref<const std::string&>()))
        throw InvalidInput(label + " has no `sql`");
    return sql->get<std::string>();
}

// A row-count bound the checks keep as an integer: a fractional least count rounds up, a
// fractional greatest count down, so the check means what was typed. The bound the check is
// tested by (`used`) is refused when it is given but is no number: read as none, the check would
// pass whatever the count.
Json integer_bound(const Json& entry, const char* key, bool round_up, bool used, const std::string& label) {
    auto it = entry.find(key);
    if (it == entry.end() || it->is_null()) return nullptr;
    const double v = it->is_number() ? it->get<double>() : std::nan("");
    if (!std::isfinite(v) || std::fabs(v) > 9.0e18) {
        if (used) throw InvalidInput(label + " needs a number as " + key + ", not " + it->dump());
        return nullptr;
    }
    return static_cast<std::int64_t>(round_up ? std::ceil(v) : std::floor(v));
}

std::string stale_before(Dialect dialect, const Json& hours) {
    const long long minutes = hours.is_number() ? std::llround(std::max(0.0, hours.get<double>()) * 60.0) : 0;
    if (dialect == Dialect::BigQuery)
        return "TIMESTAMP_SUB(CURRENT_TIMESTAMP(), INTERVAL " + std::to_string(minutes) + " MINUTE)";
    return "CAST(CURRENT_TIMESTAMP AS TIMESTAMP) - INTERVAL '" + std::to_string(minutes) + "' MINUTE";
}

// One expectation as a scalar count of what breaks it, over the data under test.
std::string violations_of(Dialect dialect, const std::string& expectation, const Json& entry,
                          const std::string& column, const std::string& label) {
    const std::string data = "FROM {{data_sql}} AS rule_data";
    if (expectation == "not_null") return "(SELECT COUNT(*) " + data + " WHERE " + column + " IS NULL)";
    if (expectation == "unique")
        return "(SELECT COUNT(*) FROM (SELECT " + column + " " + data + " GROUP BY " + column +
               " HAVING COUNT(*) > 1) AS duplicate_groups)";
    if (expectation == "row_count_min" || expectation == "row_count_max") {
        const bool least = expectation == "row_count_min";
        const Json bound = entry.value(least ? "min" : "max", Json());
        if (bound.is_null()) return "0";
        if (!bound.is_number() || !std::isfinite(bound.get<double>()))
            throw InvalidInput(label + " needs a number as " + (least ? "min" : "max") + ", not " + bound.dump());
        return std::string("(SELECT CASE WHEN COUNT(*) ") + (least ? "<" : ">") + " " + bound.dump() +
               " THEN 1 ELSE 0 END " + data + ")";
    }
    if (expectation == "freshness")
        return "(SELECT COUNT(*) FROM (SELECT MAX(" + column + ") AS latest " + data +
               ") AS freshness WHERE CAST(latest AS TIMESTAMP) < " + stale_before(dialect, entry.value("max_age_hours", Json())) + ")";
    if (expectation == "sql") {
        // A closing semicolon would end the statement inside the count.
        std::string text(text::trim(custom_sql(entry, label)));
        while (!text.empty() && (text.back() == ';' || text::blank(std::string_view(&text.back(), 1)))) text.pop_back();
        return "(SELECT COUNT(*) FROM (" + text + ") AS custom_assertion)";
    }
    return "(SELECT COUNT(*) " + data + " WHERE " + broken_rows_where(dialect, expectation, entry, column, label) + ")";
}

}  // namespace

std::string accepted_rule_document(const DqRuleSuggestionDraft& draft, Dialect dialect) {
    Json body = parse_json_or_discarded(draft.rule_json);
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
    if (expectation != "between" && expectation != "accepted_values" && expectation != "regex")
        throw InvalidInput("Unsupported DQ expectation: " + expectation);
    const std::string where =
        broken_rows_where(dialect, expectation, *entry, sql::quote_identifier(dialect, column), "suggested rule");
    return compact_json(Json{{"assertion_sql", violation_count(where)}});
}

std::string rule_store_input(const std::string& rule_json, Dialect dialect) {
    const Json doc = parse_json_or_discarded(rule_json);
    if (!doc.is_object() || doc.contains("checks") || doc.contains("assertion_sql")) return rule_json;
    // No expectation at all is the store's to refuse, in its own words.
    auto list = doc.find("expectations");
    if (list == doc.end() || !list->is_array() || list->empty()) return rule_json;

    std::vector<std::pair<std::string, const Json*>> entries;
    for (size_t i = 0; i < list->size(); ++i) {
        const Json& e = (*list)[i];
        const std::string label = "expectations[" + std::to_string(i) + "]";
        if (!e.is_object()) throw InvalidInput(label + " must be an object");
        auto kind = e.find("expectation");
        if (kind == e.end() || !kind->is_string()) throw InvalidInput(label + " requires expectation");
        const std::string expectation = sql::lower_unicode(text::trim(kind->get_ref<const std::string&>()));
        if (!is_check_kind(expectation) && !is_assertion_kind(expectation))
            throw InvalidInput("Unsupported DQ expectation: " + expectation);
        entries.emplace_back(expectation, &e);
    }

    const bool all_checks = std::all_of(entries.begin(), entries.end(), [](const auto& e) { return is_check_kind(e.first); });
    if (all_checks) {
        // The rule store's own checks, so each one gets its own result in the gate's report.
        Json checks = Json::array();
        for (size_t i = 0; i < entries.size(); ++i) {
            const auto& [expectation, e] = entries[i];
            // Checked here so that a refusal names the expectation, not the check it becomes.
            if (needs_column(expectation)) required_column(*e, expectation, "expectations[" + std::to_string(i) + "]");
            Json check = Json::object();
            if (e->contains("id")) check["id"] = (*e)["id"];
            check["expectation"] = expectation;
            if (e->contains("column")) check["column"] = (*e)["column"];
            const std::string label = "expectations[" + std::to_string(i) + "]";
            check["min_value"] = integer_bound(*e, "min", true, expectation == "row_count_min", label);
            check["max_value"] = integer_bound(*e, "max", false, expectation == "row_count_max", label);
            checks.push_back(std::move(check));
        }
        return compact_json(Json{{"checks", std::move(checks)}});
    }
    // A rule's own SQL is its assertion as it stands, so a stored assertion edited and saved
    // again keeps its text.
    if (entries.size() == 1 && entries[0].first == "sql")
        return compact_json(Json{{"assertion_sql", custom_sql(*entries[0].second, "expectations[0]")}});
    // Otherwise one assertion adding up what breaks each expectation: it passes at 0.
    std::string total;
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& [expectation, e] = entries[i];
        const std::string label = "expectations[" + std::to_string(i) + "]";
        const std::string column = needs_column(expectation) ? required_column(*e, expectation, label) : "";
        total += (total.empty() ? "" : " + ") + violations_of(dialect, expectation, *e, column, label);
    }
    return compact_json(Json{{"assertion_sql", "SELECT " + total + " AS violations"}});
}

}  // namespace varnoth::quality
