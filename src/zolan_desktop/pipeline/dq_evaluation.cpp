#include "pipeline/dq_evaluation.hpp"

#include "common/error.hpp"
#include "common/unicode_text.hpp"
#include "memory/dq_rule_store.hpp"
#include "memory/stored_values.hpp"
#include "pipeline/dq_rules.hpp"
#include "pipeline/json_values.hpp"
#include "pipeline/spec_normalize.hpp"
#include "query_engine/missing_objects.hpp"
#include "query_engine/postgres_engine.hpp"
#include "sql/parser.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <limits>

namespace varnoth::pipeline {

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr size_t kSampleCap = 25;
constexpr std::int64_t kRuleLimit = 200;
// What is kept of a rule's name or severity in a report that does not fit otherwise.
constexpr size_t kCutTextBytes = 1024;

int64_t dq_saturating_add(int64_t a, int64_t b) {
    int64_t out;
    if (__builtin_add_overflow(a, b, &out)) return b > 0 ? kMax : kMin;
    return out;
}

int64_t saturating_sub(int64_t a, int64_t b) {
    int64_t out;
    if (__builtin_sub_overflow(a, b, &out)) return b < 0 ? kMax : kMin;
    return out;
}

// Engines that deliver counts as text ("40") would otherwise make every count 0 and every test
// pass.
std::optional<int64_t> integer_text(const std::string& text) {
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// The first cell of a row as a number: integers as they are, fractions truncated toward zero
// (saturating), decimal-integer text as its number, anything else (or no cell) 0.
int64_t first_cell_value(const Row& row) {
    if (row.empty()) return 0;
    const Json& v = row.front();
    if (auto i = as_int64(v)) return *i;
    if (v.is_number_unsigned()) return kMax;
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (std::isnan(d)) return 0;
        if (d >= 9.2233720368547758e18) return kMax;
        if (d <= -9.2233720368547758e18) return kMin;
        return static_cast<int64_t>(d);
    }
    if (v.is_string()) return integer_text(v.get<std::string>()).value_or(0);
    return 0;
}

// The first column of the first row as a number, by the rule above; 0 without a row.
int64_t first_value(const QueryResult& result) { return result.rows.empty() ? 0 : first_cell_value(result.rows.front()); }

// An answer passes an assertion when it has no row, or when its first row's first cell is
// "zero": boolean true, or a number (or decimal-integer text) equal to 0 by the first-value rule.
bool assertion_passes(const std::optional<Row>& first_row) {
    if (!first_row) return true;
    if (first_row->empty()) return false;
    const Json& v = first_row->front();
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return first_cell_value(*first_row) == 0;
    if (v.is_string()) return integer_text(v.get<std::string>()) == 0;
    return false;
}

// The trimmed SQL of the first node whose kind is "sql" (or missing / not a string) and whose
// SQL is not blank.
std::string data_sql(const Json& spec) {
    if (const Json* nodes = member(spec, "nodes"); nodes && nodes->is_array())
        for (const Json& node : *nodes) {
            const Json* kind = member(node, "kind");
            if (kind && kind->is_string() && *kind != "sql") continue;
            if (std::string sql = trimmed_member(node, "sql"); !sql.empty()) return sql;
        }
    throw InvalidInput("pipeline has no executable sql node for DQ evaluation");
}

struct RuleState {
    bool passed = true;
    int64_t violations = 0;
    int64_t samples = 0;
    Json checks = Json::array();

    void fail(int64_t added_violations, int64_t added_samples = 0) {
        passed = false;
        violations = dq_saturating_add(violations, added_violations);
        samples = dq_saturating_add(samples, added_samples);
    }
};

void evaluate_assertion(const QueryEngine& engine, const std::string& data, const std::string& assertion,
                        RuleState& state, const CancelToken& cancel) {
    // Synced rules were never normalised: the single-statement rule is checked again here.
    check_single_statement_assertion(assertion);
    // Only the count, the columns and the first row are read: the other rows are counted, not held.
    const RowCount result =
        count_read_only_query(engine, text::replace_all(assertion, "{{data_sql}}", "(" + data + ")"), cancel);
    if (!assertion_passes(result.first_row)) state.fail(static_cast<int64_t>(result.rows));
    Json check = Json::object();
    check["mode"] = "sql_assertion";
    check["row_count"] = result.rows;
    check["columns"] = result.columns;
    check["first_row"] = result.first_row ? Json(*result.first_row) : Json(nullptr);
    state.checks.push_back(std::move(check));
}

void evaluate_check(const QueryEngine& engine, const std::string& data, const DqCheckDefinition& c, RuleState& state,
                    const CancelToken& cancel) {
    const std::string cte = "WITH pipeline_data AS (" + data + ") ";
    const std::string column = c.column.value_or("");
    Json out = Json::object();
    out["check"] = c.id;
    out["expectation"] = c.expectation;
    if (c.expectation == "not_null") {
        const int64_t violations = first_value(run_read_only_query(
            engine, cte + "SELECT COUNT(*) AS violations FROM pipeline_data WHERE " + column + " IS NULL", cancel));
        Json sample = Json::array();
        if (violations > 0) {
            try {
                const QueryResult rows = run_read_only_query(
                    engine, cte + "SELECT * FROM pipeline_data WHERE " + column + " IS NULL LIMIT " +
                                std::to_string(kSampleCap),
                    cancel);
                for (size_t i = 0; i < rows.rows.size() && i < kSampleCap; ++i) sample.push_back(rows.rows[i]);
            } catch (const QueryCancelled&) {
                throw;
            } catch (const Error&) {
                // The sample is illustration only; the count above already decided the check.
            }
        }
        if (violations != 0) state.fail(violations, static_cast<int64_t>(sample.size()));
        out["column"] = column;
        out["violations"] = violations;
        const size_t sample_count = sample.size();
        out["violation_sample"] = std::move(sample);
        out["sample_count"] = sample_count;
        out["sample_cap"] = kSampleCap;
    } else if (c.expectation == "unique") {
        const int64_t groups = first_value(run_read_only_query(
            engine, cte + "SELECT COUNT(*) AS duplicate_groups FROM (SELECT " + column +
                        ", COUNT(*) AS cnt FROM pipeline_data GROUP BY " + column + " HAVING COUNT(*) > 1) dup",
                        cancel));
        if (groups != 0) state.fail(groups);
        out["column"] = column;
        out["duplicate_groups"] = groups;
    } else if (c.expectation == "row_count_min" || c.expectation == "row_count_max") {
        const bool min = c.expectation == "row_count_min";
        const int64_t bound = min ? c.min_value.value_or(0) : c.max_value.value_or(kMax);
        const int64_t rows =
            first_value(run_read_only_query(engine, cte + "SELECT COUNT(*) AS row_count FROM pipeline_data", cancel));
        if (min && rows < bound) state.fail(saturating_sub(bound, rows));
        if (!min && rows > bound) state.fail(saturating_sub(rows, bound));
        out[min ? "min_value" : "max_value"] = bound;
        out["row_count"] = rows;
    } else {
        state.fail(0);
        out["error"] = "unsupported expectation";
    }
    state.checks.push_back(std::move(out));
}

std::string report_text(const Json& details) { return details.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Leaves out the last sample value still in the report: a not_null check's last sample row, the
// last check first, else an assertion's first row. Marks the check and gives how many bytes the
// text lost (the mark's own bytes taken off), or nothing when no sample value is left.
std::optional<std::int64_t> omit_last_sample(Json& checks) {
    static const std::int64_t mark = static_cast<std::int64_t>(std::string_view(",\"omitted_for_size\":true").size());
    auto omitted = [&](Json& check, std::int64_t bytes) {
        if (check.contains("omitted_for_size")) return bytes;
        check["omitted_for_size"] = true;
        return bytes - mark;
    };
    for (auto it = checks.rbegin(); it != checks.rend(); ++it)
        if (Json* sample = it->contains("violation_sample") ? &(*it)["violation_sample"] : nullptr;
            sample && sample->is_array() && !sample->empty()) {
            const std::int64_t bytes = static_cast<std::int64_t>(report_text(sample->back()).size()) + (sample->size() > 1 ? 1 : 0);
            sample->erase(sample->size() - 1);
            return omitted(*it, bytes);
        }
    for (auto it = checks.rbegin(); it != checks.rend(); ++it)
        if (it->contains("first_row") && !(*it)["first_row"].is_null()) {
            const std::int64_t bytes = static_cast<std::int64_t>(report_text((*it)["first_row"]).size()) - 4;  // "null"
            (*it)["first_row"] = nullptr;
            return omitted(*it, bytes);
        }
    return std::nullopt;
}

// The report's check results; nothing for a report without them (a dry run's).
Json* check_results(Json& details) {
    auto it = details.find("checks");
    return it != details.end() && it->is_array() ? &*it : nullptr;
}

// With every sample gone the rule's own texts are left: its name and severity are cut to their
// first KiB and its check results are left out from the last, until the text fits. The mark says
// what was cut.
std::string cut_rule_texts(Json& details) {
    Json mark = Json::object();
    for (const char* key : {"rule_name", "severity"}) {
        auto it = details.find(key);
        if (it == details.end() || !it->is_string()) continue;
        const bool cut = it->get_ref<const std::string&>().size() > kCutTextBytes;
        mark[key] = cut;
        if (cut) *it = std::string(text::utf8_prefix(it->get_ref<const std::string&>(), kCutTextBytes));
    }
    if (check_results(details)) mark["checks_left_out"] = 0;
    details["cut_for_size"] = std::move(mark);
    Json* checks = check_results(details);  // taken after the mark was added, which may move it
    std::size_t left_out = 0;
    std::string text = report_text(details);
    while (text.size() > memory::kMetadataPayloadLimit && checks && !checks->empty()) {
        std::size_t size = text.size();
        while (size > memory::kMetadataPayloadLimit && !checks->empty()) {
            size -= report_text(checks->back()).size() + (checks->size() > 1 ? 1 : 0);
            checks->erase(checks->size() - 1);
            ++left_out;
        }
        details["cut_for_size"]["checks_left_out"] = left_out;
        text = report_text(details);
    }
    return text;
}

}  // namespace

std::string fitted_dq_report_text(Json& details) {
    std::string text = report_text(details);
    Json* checks = check_results(details);
    while (text.size() > memory::kMetadataPayloadLimit) {
        std::int64_t size = static_cast<std::int64_t>(text.size());
        bool omitted = false;
        while (size > static_cast<std::int64_t>(memory::kMetadataPayloadLimit))
            if (auto bytes = checks ? omit_last_sample(*checks) : std::nullopt) {
                size -= *bytes;
                omitted = true;
            } else {
                break;
            }
        if (!omitted) return cut_rule_texts(details);
        text = report_text(details);
    }
    return text;
}

namespace {

bool is_block(std::string_view severity) {
    if (severity.size() != 5) return false;
    for (size_t i = 0; i < 5; ++i)
        if (std::tolower(static_cast<unsigned char>(severity[i])) != "block"[i]) return false;
    return true;
}

// A rule's test ended on an error. One that names a table or a column the data lacks does not
// apply here; any other leaves the rule failed, and blocking when it is of severity block.
bool does_not_apply(const Error& e) { return names_missing_table_or_column(e.what()); }

Json report_details(const memory::DqRuleRow& rule, RuleState& state, bool block,
                    const std::optional<std::string>& error) {
    Json details = Json::object();
    details["evaluator"] = "engine_sql";
    details["rule_name"] = rule.name;
    details["severity"] = rule.severity;
    details["violation_count_total"] = state.passed ? 0 : state.violations;
    details["quarantine_sample_count"] = state.passed ? 0 : state.samples;
    details["block_enforced"] = block;
    details["checks"] = std::move(state.checks);
    if (error) details["error"] = *error;
    return details;
}

// Tests one rule: its report, or nothing for a rule that does not apply. A cancel ends the whole
// evaluation, with this rule untested.
std::optional<memory::DqRunReportInput> test_rule(const std::string& run_id, const std::string& data,
                                                  const QueryEngine& engine, const memory::DqRuleRow& rule,
                                                  DqEvaluation& outcome, const CancelToken& cancel) {
    RuleState state;
    std::optional<std::string> error;
    try {
        const DqRuleDefinition definition = parse_dq_rule_definition(rule.rule_json);
        if (definition.mode == DqRuleDefinition::Mode::SqlAssertion)
            evaluate_assertion(engine, data, definition.assertion_sql, state, cancel);
        else
            for (const DqCheckDefinition& check : definition.checks) evaluate_check(engine, data, check, state, cancel);
    } catch (const QueryCancelled&) {
        throw;
    } catch (const Error& e) {
        // A rule whose earlier check already failed keeps that failure.
        if (does_not_apply(e) && state.passed) {
            outcome.refused.push_back({rule.rule_id, e.what()});
            return std::nullopt;
        }
        // What could not be tested has not passed.
        error = e.what();
        state.fail(0);
        outcome.errored.push_back({rule.rule_id, *error});
    }
    const bool block = !state.passed && is_block(rule.severity);
    if (block) outcome.blocking.push_back(rule.rule_id);
    memory::DqRunReportInput report;
    report.run_id = run_id;
    report.rule_id = rule.rule_id;
    report.passed = state.passed;
    report.block_enforced = block;
    if (!state.passed) report.violation_count_total = state.violations, report.quarantine_sample_count = state.samples;
    Json details = report_details(rule, state, block, error);
    report.details_json = fitted_dq_report_text(details);
    return report;
}

// The rules one after another, each report stored as soon as it is made. The rules are listed
// before the run's earlier reports go, so an evaluation that ends early still knows which block
// rules it left untested.
void evaluate_rules(const KnowledgeBase& kb, const std::string& run_id, const std::string& data,
                    const QueryEngine& engine, DqEvaluation& outcome, const CancelToken& cancel) {
    const std::vector<memory::DqRuleRow> rules = memory::list_dq_rules(kb, kRuleLimit);
    outcome.rules_listed = true;
    size_t tested = 0;
    try {
        memory::delete_dq_run_reports(kb, run_id);
        for (const memory::DqRuleRow& rule : rules) {
            cancel.throw_if_cancelled();
            const auto report = test_rule(run_id, data, engine, rule, outcome, cancel);
            ++tested;
            if (report) memory::insert_dq_run_report(kb, *report);
        }
    } catch (const Error& e) {
        outcome.error = e.what();
        for (size_t i = tested; i < rules.size(); ++i)
            if (is_block(rules[i].severity)) outcome.not_reached.push_back(rules[i].rule_id);
    }
}

}  // namespace

namespace {

// Off PostgreSQL, a test query runs only when the parser finds exactly one query in it.
void check_one_query(std::string_view sql) {
    const sql::ParsedSql parsed = sql::parse_sql(sql);
    if (parsed.syntax_error) throw InvalidInput(*parsed.syntax_error);
    if (!parsed.is_single_query()) throw InvalidInput("data-quality queries must be one read-only query");
}

}  // namespace

QueryResult run_read_only_query(const QueryEngine& engine, std::string_view sql, const CancelToken& cancel) {
    if (const auto* pg = dynamic_cast<const PgReadOnlyQueries*>(&engine)) return pg->execute_read_only_query(sql, cancel);
    check_one_query(sql);
    return engine.execute_query(sql, cancel);
}

RowCount count_read_only_query(const QueryEngine& engine, std::string_view sql, const CancelToken& cancel) {
    if (const auto* pg = dynamic_cast<const PgReadOnlyQueries*>(&engine)) return pg->count_read_only_query_rows(sql, cancel);
    check_one_query(sql);
    return engine.count_query_rows(sql, cancel);
}

DqEvaluation evaluate_dq_rules_for_run(const KnowledgeBase& kb, const std::string& run_id,
                                      const std::string& spec_json, const QueryEngine& engine,
                                      const CancelToken& cancel) {
    const std::string data = data_sql(normalize_pipeline_spec(spec_json).spec);
    DqEvaluation outcome;
    try {
        evaluate_rules(kb, run_id, data, engine, outcome, cancel);
    } catch (const Error& e) {
        outcome.error = e.what();
    }
    return outcome;
}

DqEvaluation untested_dq_rules(const KnowledgeBase& kb, const std::string& why) {
    DqEvaluation outcome;
    try {
        for (const memory::DqRuleRow& rule : memory::list_dq_rules(kb, kRuleLimit))
            if (is_block(rule.severity)) outcome.not_reached.push_back(rule.rule_id);
        outcome.rules_listed = true;
        // Rules of other severities block nothing, so there is nothing more to say for them.
        if (!outcome.not_reached.empty()) outcome.error = why;
    } catch (const Error& e) {
        outcome.error = why + "; the rules could not be listed: " + e.what();
    }
    return outcome;
}

}  // namespace varnoth::pipeline
