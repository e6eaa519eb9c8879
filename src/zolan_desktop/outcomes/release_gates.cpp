/*
 * Compares the stored KPI baseline with six fixed targets and, on request, changes the model
 * settings tied to the gates that missed. evaluate_release_gates reads the baseline and builds the
 * report; apply_rollback_actions turns the failures into changes on a copy of the settings;
 * enforce_release_gates runs both, then stores the copy, first in the settings file and then in
 * the live configuration. The writer lock spans reading, changing and storing the settings, so
 * another save under that lock cannot slip in between.
 */
#include "outcomes/release_gates.hpp"

#include "app/app_state.hpp"
#include "common/error.hpp"
#include "common/time.hpp"
#include "llm/llm_config.hpp"
#include "llm/llm_settings_store.hpp"
#include "llm/llm_state.hpp"
#include "memory/knowledge_base.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace varnoth::outcomes {

namespace {

// Output longer than 63 characters is cut, because snprintf is given the buffer size. The rounding
// is for display only; the gates compare the unrounded value.
std::string fixed(double value, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

// Without data the compared value means nothing, so `passed` and `observed` are dropped. The gate
// then counts as failed, and has_data = false is what keeps it from triggering a rollback.
ReleaseGateEvaluation gate(std::string name, std::string target, bool passed, std::string observed, bool has_data) {
    if (!has_data) return {std::move(name), std::move(target), "no data", false, false};
    return {std::move(name), std::move(target), std::move(observed), passed, true};
}

std::string text_of(bool value) { return value ? "true" : "false"; }
std::string text_of(uint32_t value) { return std::to_string(value); }

// One rule: records the action when the value changes, then stores it in the working copy.
template <class T>
void apply(std::vector<ReleaseGateRollbackAction>& actions, const std::string& gate, const char* field, T& slot,
           T next, const char* reason, bool applied) {
    // `slot` must still hold the old value here, since the action quotes it. As the copy is
    // updated at once, a later rule for the same field sees the earlier rule's result as its
    // previous value.
    if (slot != next) actions.push_back({gate, field, text_of(slot), text_of(next), reason, applied});
    slot = next;
}

const char* const kBenchmarkReason = "Benchmark performance gate failed; ensure prompt caching is enabled.";
const char* const kTtlReason = "Benchmark performance gate failed; increase cache TTL for hot prompts.";

}  // namespace

Json ReleaseGateEvaluation::to_json() const {
    return Json{{"gate", gate}, {"target", target}, {"observed", observed}, {"passed", passed}};
}

Json ReleaseGateReport::to_json() const {
    Json list = Json::array();
    for (const auto& e : evaluations) list.push_back(e.to_json());
    return Json{{"passed", passed}, {"evaluations", list}, {"baseline", memory::record_to_json(baseline)}};
}

Json ReleaseGateRollbackAction::to_json() const {
    return Json{{"gate", gate},   {"field", field},   {"previous_value", previous_value},
                {"next_value", next_value}, {"reason", reason}, {"applied", applied}};
}

ReleaseGateReport build_release_gate_report(const memory::Phase0KpiReading& reading) {
    const auto& b = reading.baseline;
    const auto& n = reading.samples;
    ReleaseGateReport report;
    report.baseline = b;
    // Limits are inclusive and tested on the raw number: a cost of 0.0200004 fails although it is
    // shown as 0.020000. A limit stands twice, as text and in the comparison, so change both
    // together. The names are matched again in apply_rollback_actions, where an unknown one would
    // land in the benchmark branch.
    report.evaluations = {
        gate("llm_cost_per_call_usd", "<= 0.02", b.llm_cost_per_call_usd <= 0.02, fixed(b.llm_cost_per_call_usd, 6),
             n.llm_calls > 0),
        gate("llm_success_rate", ">= 0.95", b.llm_success_rate >= 0.95, fixed(b.llm_success_rate, 4), n.llm_calls > 0),
        gate("llm_sql_validity_rate", ">= 0.92", b.llm_sql_validity_rate >= 0.92, fixed(b.llm_sql_validity_rate, 4),
             n.sql_calls > 0),
        gate("llm_p95_latency_ms", "<= 6000", b.llm_p95_latency_ms <= 6000, std::to_string(b.llm_p95_latency_ms),
             n.llm_calls > 0),
        gate("benchmark_dashboard_refresh_ms", "<= 3000", b.benchmark_dashboard_refresh_ms <= 3000,
             fixed(b.benchmark_dashboard_refresh_ms, 2), n.dashboard_refresh_rows > 0),
        gate("benchmark_end_to_end_ms", "<= 9000", b.benchmark_end_to_end_ms <= 9000,
             fixed(b.benchmark_end_to_end_ms, 2), n.end_to_end_rows > 0),
    };
    report.passed = std::all_of(report.evaluations.begin(), report.evaluations.end(),
                                [](const auto& e) { return e.passed; });
    return report;
}

std::vector<ReleaseGateRollbackAction> apply_rollback_actions(const ReleaseGateReport& report, LlmConfig& c,
                                                              bool applied) {
    std::vector<ReleaseGateRollbackAction> actions;
    for (const auto& e : report.evaluations) {
        if (e.passed || !e.has_data) continue;
        const std::string& g = e.gate;
        if (g == "llm_cost_per_call_usd") {
            // std::min can only lower: 20000 becomes 12000, while 8000 stays and yields no action.
            // If the latency gate fails too, its rule takes the 12000 down to 10000 and the list
            // holds both steps.
            apply(actions, g, "per_query_max_tokens", c.per_query_max_tokens, std::min<uint32_t>(c.per_query_max_tokens, 12000),
                  "Cost gate failed; tighten token budget.", applied);
            apply(actions, g, "per_session_max_calls", c.per_session_max_calls, std::min<uint32_t>(c.per_session_max_calls, 80),
                  "Cost gate failed; reduce maximum call volume per session.", applied);
        } else if (g == "llm_success_rate") {
            apply(actions, g, "enable_context_reuse", c.enable_context_reuse, false,
                  "Success-rate gate failed; disable context reuse to avoid stale/cross-turn contamination.", applied);
        } else if (g == "llm_sql_validity_rate") {
            apply(actions, g, "enable_prompt_cache", c.enable_prompt_cache, false,
                  "SQL validity gate failed; disable prompt cache to avoid replaying low-quality outputs.", applied);
        } else if (g == "llm_p95_latency_ms") {
            apply(actions, g, "per_query_max_tokens", c.per_query_max_tokens, std::min<uint32_t>(c.per_query_max_tokens, 10000),
                  "Latency gate failed; reduce completion budget for faster responses.", applied);
            apply(actions, g, "context_reuse_max_messages", c.context_reuse_max_messages,
                  std::min<uint32_t>(c.context_reuse_max_messages, 8), "Latency gate failed; shorten reusable context window.",
                  applied);
        } else {  // the two benchmark gates
            // These gates come after the SQL validity gate, so when both kinds fail the cache ends
            // up enabled, and both switches are listed if it was on before. The TTL is only
            // raised: 300 becomes 600, 900 stays. If both benchmark gates fail, the second finds
            // the values already set and adds nothing.
            apply(actions, g, "enable_prompt_cache", c.enable_prompt_cache, true, kBenchmarkReason, applied);
            apply(actions, g, "prompt_cache_ttl_seconds", c.prompt_cache_ttl_seconds,
                  std::max<uint32_t>(c.prompt_cache_ttl_seconds, 600), kTtlReason, applied);
        }
    }
    return actions;
}

ReleaseGateReport evaluate_release_gates(const AppState& app) {
    return build_release_gate_report(memory::read_phase0_kpi_baseline(*app.require_knowledge_base()));
}

Json enforce_release_gates(const AppState& app, LlmState& llm, bool dry_run) {
    const ReleaseGateReport report = evaluate_release_gates(app);
    // The settings page's saves take the same writer lock, so neither undoes the other; the
    // settings lock itself is not held across the file write.
    std::lock_guard writer(llm.save_mutex());
    LlmConfig working = llm.config().get();
    // The actions are marked applied before the write; a failed write throws, so such a list is
    // never returned.
    const auto actions = apply_rollback_actions(report, working, !dry_run);
    if (!dry_run && !actions.empty()) {
        // A relative path is the working-directory fallback of a process without a home directory.
        if (llm.settings_file().is_relative())
            throw Error("LLM settings not changed: no home directory to keep the settings file in");
        try {
            write_llm_settings_keeping_file_key(llm.settings_file(), working);
        } catch (const std::exception& e) {
            throw Error("LLM settings not changed: settings file " + llm.settings_file().string() + " not written (" +
                        e.what() + ")");
        }
        llm.config().set(working);
    }
    Json list = Json::array();
    for (const auto& a : actions) list.push_back(a.to_json());
    // The report is not measured again after the change: it describes the baseline that prompted
    // the actions. A clock set before 1970 gives 0 as applied_at_ms.
    return Json{{"dry_run", dry_run},
                {"passed_before_enforcement", report.passed},
                {"actions", list},
                {"gate_report", report.to_json()},
                {"applied_at_ms", std::max<int64_t>(time::now_unix_ms(), 0)}};
}

}  // namespace varnoth::outcomes
