#include "quality/monitors.hpp"

#include "app/app_state.hpp"
#include "common/error.hpp"
#include "common/log.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/quality_store.hpp"
#include "quality/sampling_profiler.hpp"
#include "sessions/guardrails.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace varnoth::quality {
namespace {

constexpr double kEqualTolerance = 2.220446049250313e-16;

std::string fixed4(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.4f", v);
    return buffer;
}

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
    if (result.rows.empty() || result.rows.front().empty()) return std::nullopt;
    const Json& cell = result.rows.front().front();
    if (cell.is_number()) return cell.get<double>();
    if (cell.is_string()) return parse_number_text(cell.get_ref<const std::string&>());
    return std::nullopt;
}

bool condition_holds(const std::string& condition, double v, double t) {
    if (condition == "gt") return v > t;
    if (condition == "gte") return v >= t;
    if (condition == "lt") return v < t;
    if (condition == "lte") return v <= t;
    if (condition == "eq") return std::fabs(v - t) < kEqualTolerance;
    return false;
}

std::vector<memory::AlertEventRow> run_monitors(const AppState& app, const MillisClock& clock) {
    KnowledgeBaseRef kb = app.require_knowledge_base();
    std::vector<memory::MonitorSpecRow> monitors = memory::list_monitor_specs(*kb, std::nullopt);
    std::erase_if(monitors, [](const memory::MonitorSpecRow& m) { return m.enabled == 0; });
    std::vector<memory::AlertEventRow> fired;
    if (monitors.empty()) return fired;
    // Copied, not held: a run never blocks a command that replaces the engine.
    EngineRef engine = app.active_engine->get();
    if (!engine) throw NotReady("No engine configured. Please configure a data source first.");
    for (const memory::MonitorSpecRow& m : monitors) {
        GuardedOutcome outcome = run_query_on_engine(engine, m.query_sql);
        if (!outcome.ok()) {
            log::warn("quality", "monitor '" + m.monitor_id + "' query failed: " + outcome.error->message);
            continue;
        }
        std::optional<double> value = observed_value(outcome.capped->result);
        if (!value || !condition_holds(m.condition, *value, m.threshold)) continue;
        std::string key = m.monitor_id;
        std::replace(key.begin(), key.end(), ' ', '_');
        const std::string id = "al_" + key + "_" + std::to_string(clock());
        try {
            fired.push_back(memory::record_alert_event(*kb, id, m.monitor_id, value,
                                                       alert_message(m.name, m.condition, *value, m.threshold)));
        } catch (const std::exception& error) {
            log::warn("quality", "monitor '" + m.monitor_id + "' alert not recorded: " + error.what());
        }
    }
    return fired;
}

}  // namespace varnoth::quality
