/*
 * Runs the SQL of each enabled monitor, takes one number from the answer and records an alert when
 * the condition holds or when no comparison was possible. run_monitors drives the path:
 * validation, guarded query, observed_value, uncheckable, then condition_holds. That order
 * matters, because uncheckable rules out a missing value, NaN and unknown conditions before the
 * value is dereferenced and compared. Alerts are stored one by one, and storage failures are
 * gathered and thrown after the last monitor.
 */
#include "quality/monitors.hpp"

#include "app/app_state.hpp"
#include "common/error.hpp"
#include "common/log.hpp"
#include "common/unicode_text.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/quality_store.hpp"
#include "nl2sql/sql_validation.hpp"
#include "quality/sampling_profiler.hpp"
#include "sessions/guardrails.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace varnoth::quality {
namespace {

// The difference must be strictly below this. 0.1 + 0.2 against 0.3 differs by about 5.6e-17 and
// counts as equal; from 1.0 upwards neighbouring doubles lie at least this far apart, so there the
// test amounts to exact equality.
constexpr double kEqualTolerance = 2.220446049250313e-16;
// What an unchecked monitor's alert keeps of the engine's error.
constexpr std::size_t kReasonBytes = 4096;

// NaN and infinities are spelled out first, since printf's own spelling of them varies between
// platforms.
std::string fixed4(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    // Large enough for any finite double: the longest has a sign, 309 digits, the point and four
    // decimals, 315 characters before the terminator.
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.4f", v);
    return buffer;
}

// Unknown conditions get a neutral word. run_monitors does not get that far with one, but
// alert_message can be called directly.
const char* verb(const std::string& condition) {
    if (condition == "gt") return "exceeded";
    if (condition == "gte") return "reached or exceeded";
    if (condition == "lt") return "dropped below";
    if (condition == "lte") return "dropped to or below";
    if (condition == "eq") return "equalled";
    return "triggered";
}

}  // namespace

std::string alert_message(const std::string& name, const std::string& condition, double value, double threshold) {
    return "Monitor '" + name + "' fired: value " + fixed4(value) + " " + verb(condition) + " threshold " +
           fixed4(threshold);
}

std::optional<double> observed_value(const QueryResult& result) {
    // Both levels are checked, as a result may have no rows or a first row without cells; front()
    // on an empty vector is undefined.
    if (result.rows.empty() || result.rows.front().empty()) return std::nullopt;
    const Json& cell = result.rows.front().front();
    if (cell.is_number()) return cell.get<double>();
    if (cell.is_string()) return parse_number_text(cell.get_ref<const std::string&>());
    // Booleans, nulls, arrays and objects are no numbers here, so a query answering true is
    // reported as uncheckable rather than read as 1.
    return std::nullopt;
}

std::string unchecked_message(const std::string& name, const std::string& reason) {
    // Only the reason is cut; the monitor's name stays whole.
    return "Monitor '" + name + "' could not be checked: " + std::string(text::utf8_prefix(reason, kReasonBytes));
}

bool condition_holds(const std::string& condition, double v, double t) {
    if (condition == "gt") return v > t;
    if (condition == "gte") return v >= t;
    if (condition == "lt") return v < t;
    if (condition == "lte") return v <= t;
    if (condition == "eq") return std::fabs(v - t) < kEqualTolerance;
    // An unknown condition looks the same as one that does not hold, which is why run_monitors
    // asks uncheckable first.
    return false;
}

namespace {

// The list has to stay in step with condition_holds and verb: a condition added only there would
// still be reported as unknown.
bool known_condition(const std::string& condition) {
    for (const char* c : {"gt", "gte", "lt", "lte", "eq"})
        if (condition == c) return true;
    return false;
}

// Why a monitor's number cannot be compared with its threshold, or nothing when it can.
std::optional<std::string> uncheckable(const memory::MonitorSpecRow& m, const QueryResult& result,
                                       const std::optional<double>& value) {
    if (!known_condition(m.condition))
        return "its condition '" + m.condition + "' is not one of gt, gte, lt, lte, eq";
    // The value is missing for three different reasons, tested from the outside in so that front()
    // is called only on something non-empty.
    if (!value) {
        if (result.rows.empty()) return std::string("its query answered no row");
        if (result.rows.front().empty()) return std::string("its query's first row has no cell");
        // The replace handler swaps invalid UTF-8 for a substitute character. The strict default
        // would throw, and a throw here would end the whole run, as this call lies outside the try
        // block.
        return "its query's first cell is not a number: " +
               result.rows.front().front().dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    // Comparisons with NaN are false, so without these two checks such a monitor would pass for
    // one that is quiet.
    if (std::isnan(*value)) return std::string("its query's first cell is NaN");
    if (std::isnan(m.threshold)) return std::string("its threshold is NaN");
    return std::nullopt;
}

}  // namespace

std::vector<memory::AlertEventRow> run_monitors(const AppState& app, const MillisClock& clock) {
    KnowledgeBaseRef kb = app.require_knowledge_base();
    std::vector<memory::MonitorSpecRow> monitors = memory::list_monitor_specs(*kb, std::nullopt);
    std::erase_if(monitors, [](const memory::MonitorSpecRow& m) { return m.enabled == 0; });
    std::vector<memory::AlertEventRow> fired;
    // Returning before the engine is asked for lets a setup with no enabled monitors run without a
    // data source.
    if (monitors.empty()) return fired;
    // Copied, not held: a run never blocks a command that replaces the engine.
    EngineRef engine = app.active_engine->get();
    if (!engine) throw NotReady("No engine configured. Please configure a data source first.");
    // Collects one entry per alert that failed to be stored, joined by "; ", for the error thrown
    // at the end.
    std::string unrecorded;
    for (const memory::MonitorSpecRow& m : monitors) {
        // A monitor that could not be checked raises an alert saying why: skipped, it would read as
        // one whose condition did not hold.
        std::optional<double> value;
        // A set message means an alert is due; fired_by_value then tells a held condition from a
        // failed check.
        std::optional<std::string> message;
        bool fired_by_value = false;
        // Monitors run unattended on every "run all", so their SQL must only read, as an agent's does.
        std::optional<std::string> refusal;
        // The SQL validator is skipped for the Mongo target; its queries still go through the
        // read-only runner below.
        if (sql_target_of(engine) != SqlTarget::MongoSubset) refusal = validate_sql_ast_inner(m.query_sql);
        GuardedOutcome outcome;
        if (!refusal) outcome = run_read_only_query_on_engine(engine, m.query_sql);
        if (refusal) {
            message = unchecked_message(m.name, "Refused SQL: " + *refusal);
        } else if (!outcome.ok()) {
            message = unchecked_message(m.name, outcome.error->message);
        } else {
            value = observed_value(outcome.capped->result);
            if (auto reason = uncheckable(m, outcome.capped->result, value)) {
                message = unchecked_message(m.name, *reason);
            } else if (condition_holds(m.condition, *value, m.threshold)) {
                message = alert_message(m.name, m.condition, *value, m.threshold);
                fired_by_value = true;
            }
        }
        if (!message) continue;
        std::string key = m.monitor_id;
        std::replace(key.begin(), key.end(), ' ', '_');
        const std::string id = "al_" + key + "_" + std::to_string(clock());
        try {
            // The measured number is stored only when the condition held. An unchecked monitor's
            // row has no value even if one was read, as with NaN.
            fired.push_back(memory::record_alert_event(*kb, id, m.monitor_id,
                                                       fired_by_value ? value : std::nullopt, *message,
                                                       fired_by_value));
        } catch (const std::exception& error) {
            // A failed write is logged and noted, and the loop goes on, so one bad row does not
            // keep the remaining monitors from being run.
            log::warn("quality", "monitor '" + m.monitor_id + "' alert not recorded: " + error.what());
            unrecorded += (unrecorded.empty() ? "" : "; ") + ("'" + m.monitor_id + "': " + error.what());
        }
    }
    // An alert that was not stored must not leave the run looking quiet.
    if (!unrecorded.empty()) throw Error("Monitor alerts could not be recorded: " + unrecorded);
    return fired;
}

}  // namespace varnoth::quality
