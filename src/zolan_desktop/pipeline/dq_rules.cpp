/*
 * Turns a raw data-quality rule into the JSON text that is stored, and reads stored text back into
 * a typed rule. On the way in, a payload becomes either a list of checks or one SQL assertion, and
 * the first problem found throws InvalidInput, so no partial rule comes out. On the way back the
 * reading is looser: an unknown expectation passes through for the evaluation to fail. Both
 * directions share the helpers for column, id and bounds, so a check means the same before and
 * after storage.
 */
#include "pipeline/dq_rules.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>

#include "common/error.hpp"
#include "common/json.hpp"
#include "common/json_optional.hpp"
#include "common/unicode_text.hpp"
#include "pipeline/json_values.hpp"
#include "sql/lexer.hpp"
#include "sql/text_case.hpp"

namespace varnoth::pipeline {
namespace {

// Tested only when a rule is normalized; parse_dq_rule_definition does not consult this list.
constexpr std::array<std::string_view, 4> kExpectations = {"not_null", "unique", "row_count_min", "row_count_max"};

std::optional<int64_t> integer_member(const Json& object, const char* key) {
    const Json* value = member(object, key);
    return value ? as_int64(*value) : std::nullopt;
}

// The bound a row-count check is tested by (min_value for row_count_min, max_value for
// row_count_max): absent or null is no bound, but one written as something other than a whole
// number is refused, since read as none the check would pass whatever the count.
std::optional<int64_t> bound_member(const Json& check, const std::string& expectation, const char* key,
                                    const std::string& where) {
    // Only the bound that decides the check is read strictly. A max_value of "abc" on a
    // row_count_min check just reads as no value.
    const bool used = (expectation == "row_count_min" && std::string_view(key) == "min_value") ||
                      (expectation == "row_count_max" && std::string_view(key) == "max_value");
    const Json* value = member(check, key);
    if (!used || !value || value->is_null()) return integer_member(check, key);
    if (auto bound = as_int64(*value)) return bound;
    // A whole number written as a fraction still counts: 40.0 gives 40, while 40.5 is refused. The
    // 9.2e18 limit lies just under the int64 maximum (about 9.223e18), so the cast cannot
    // overflow.
    if (value->is_number_float()) {
        const double d = value->get<double>();
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.2e18) return static_cast<int64_t>(d);
    }
    throw InvalidInput(where + " expectation " + expectation + " needs a whole number as " + key + ", not " +
                       value->dump(-1, ' ', false, Json::error_handler_t::replace));
}

// A missing, non-string or blank column all come out as nullopt, so callers have one case to test.
std::optional<std::string> column_member(const Json& check) {
    auto it = check.find("column");
    if (it == check.end() || !it->is_string()) return std::nullopt;
    std::string column(text::trim(it->get_ref<const std::string&>()));
    if (column.empty()) return std::nullopt;
    return column;
}

// The fallback uses the zero-based position: a second check without an id becomes "check_1". Given
// ids are kept as written, duplicates included.
std::string id_member(const Json& check, size_t index) {
    auto it = check.find("id");
    if (it != check.end() && it->is_string()) return it->get<std::string>();
    return "check_" + std::to_string(index);
}

Json assertion_rule(std::string_view sql) {
    check_single_statement_assertion(sql);
    Json rule = Json::object();
    rule["version"] = 1;
    rule["mode"] = "sql_assertion";
    rule["assertion_sql"] = std::string(sql);
    return rule;
}

// Builds the check afresh from five known keys, so any other key of the payload is dropped. The
// index serves the error messages and the fallback id.
Json normalized_check(const Json& element, size_t i) {
    const std::string index = std::to_string(i);
    if (!element.is_object()) throw InvalidInput("checks[" + index + "] must be an object");
    auto exp = element.find("expectation");
    if (exp == element.end() || !exp->is_string()) throw InvalidInput("checks[" + index + "] requires expectation");
    // Folded before the lookup, so " Not_Null " is accepted and stored as "not_null".
    const std::string expectation = sql::lower_unicode(text::trim(exp->get_ref<const std::string&>()));
    if (std::find(kExpectations.begin(), kExpectations.end(), expectation) == kExpectations.end())
        throw InvalidInput("Unsupported DQ expectation: " + expectation);
    const auto column = column_member(element);
    if ((expectation == "unique" || expectation == "not_null") && !column)
        throw InvalidInput("checks[" + index + "] expectation " + expectation + " requires column");
    Json check = Json::object();
    check["id"] = id_member(element, i);
    check["expectation"] = expectation;
    check["column"] = or_null(column);
    check["min_value"] = or_null(bound_member(element, expectation, "min_value", "checks[" + index + "]"));
    check["max_value"] = or_null(bound_member(element, expectation, "max_value", "checks[" + index + "]"));
    return check;
}

Json normalized_json_rule(std::string_view text) {
    const Json doc = parse_json(text, "invalid DQ rule JSON: ");
    auto sql = doc.find("assertion_sql");
    // A string assertion_sql wins over checks[], which is then ignored. A blank one is an error
    // and does not fall back to checks[]; a non-string one does.
    if (sql != doc.end() && sql->is_string()) {
        const std::string_view trimmed = text::trim(sql->get_ref<const std::string&>());
        if (trimmed.empty()) throw InvalidInput("assertion_sql cannot be empty");
        return assertion_rule(trimmed);
    }
    auto checks = doc.find("checks");
    if (checks == doc.end() || !checks->is_array()) throw InvalidInput("DQ JSON must include checks[] or assertion_sql");
    if (checks->empty()) throw InvalidInput("checks[] cannot be empty");
    Json rule = Json::object();
    rule["version"] = 1;
    rule["mode"] = "checks";
    rule["checks"] = Json::array();
    for (size_t i = 0; i < checks->size(); ++i) rule["checks"].push_back(normalized_check((*checks)[i], i));
    return rule;
}

}  // namespace

void check_single_statement_assertion(std::string_view sql) {
    if (sql::split_statements(sql).size() > 1) throw InvalidInput("DQ SQL assertion must be a single statement");
}

std::string normalize_dq_rule_payload(std::string_view payload) {
    const std::string_view trimmed = text::trim(payload);
    if (trimmed.empty()) throw InvalidInput("DQ rule payload cannot be empty");
    Json rule;
    // The first character alone picks the route, so a JSON array is treated as SQL and gets the
    // SELECT message.
    if (trimmed.front() == '{') {
        rule = normalized_json_rule(trimmed);
    } else {
        if (!sql::lower_unicode(trimmed).starts_with("select"))
            throw InvalidInput("DQ SQL assertion must start with SELECT");
        rule = assertion_rule(trimmed);
    }
    try {
        // Strict dump throws on bytes that are not UTF-8, which a bare SELECT can carry this far
        // because it never went through the JSON parser.
        return rule.dump(2);
    } catch (const Json::type_error& e) {  // text that is not UTF-8
        throw InvalidInput(std::string("failed to serialize DQ rule: ") + e.what());
    }
}

DqRuleDefinition parse_dq_rule_definition(std::string_view stored) {
    const Json doc = parse_json(stored, "invalid stored DQ rule JSON: ");
    DqRuleDefinition rule;
    // Any mode other than sql_assertion, or none, is read as checks.
    std::string mode = "checks";
    if (doc.is_object()) {
        auto m = doc.find("mode");
        if (m != doc.end() && m->is_string()) mode = sql::lower_unicode(m->get_ref<const std::string&>());
    }
    if (mode == "sql_assertion") {
        auto sql = doc.find("assertion_sql");
        if (sql == doc.end() || !sql->is_string()) throw InvalidInput("sql_assertion rule missing assertion_sql");
        rule.mode = DqRuleDefinition::Mode::SqlAssertion;
        rule.assertion_sql = sql->get<std::string>();
        return rule;
    }
    // A document that is not an object takes the same path as one without the key and is refused
    // below.
    const auto found = doc.is_object() ? doc.find("checks") : doc.end();
    const Json* checks = found != doc.end() ? &*found : nullptr;
    if (!checks || !checks->is_array()) throw InvalidInput("checks rule missing checks[]");
    for (size_t i = 0; i < checks->size(); ++i) {
        const Json& element = (*checks)[i];
        if (!element.is_object()) throw InvalidInput("checks[" + std::to_string(i) + "] must be an object");
        DqCheckDefinition check;
        auto exp = element.find("expectation");
        // Without a string here the expectation stays empty, and evaluate_check fails it as
        // unsupported.
        if (exp != element.end() && exp->is_string())
            check.expectation = sql::lower_unicode(text::trim(exp->get_ref<const std::string&>()));
        check.column = column_member(element);
        // Synced rules were never normalised: a bound that does not read fails the rule's test.
        const std::string where = "checks[" + std::to_string(i) + "]";
        // The expectation must be set by now: bound_member uses it to choose the strict bound, and
        // with an empty one would let an unreadable bound through as none.
        check.min_value = bound_member(element, check.expectation, "min_value", where);
        check.max_value = bound_member(element, check.expectation, "max_value", where);
        check.id = id_member(element, i);
        rule.checks.push_back(std::move(check));
    }
    return rule;
}

}  // namespace varnoth::pipeline
