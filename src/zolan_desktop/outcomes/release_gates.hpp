// Release gates: six fixed targets over the KPI baseline, and the rollback of model settings that
// each failed gate names. A gate whose window holds no rows reports "no data", fails, and rolls
// nothing back: a fresh install has no evidence either way.
#pragma once
#include "common/json.hpp"
#include "memory/phase0_store.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace varnoth {

struct AppState;
class LlmState;
struct LlmConfig;

namespace outcomes {

struct ReleaseGateEvaluation {
    std::string gate;
    std::string target;
    std::string observed;  // "no data" when the gate's window holds no rows
    bool passed = false;
    bool has_data = true;

    Json to_json() const;  // {"gate", "target", "observed", "passed"}
};

struct ReleaseGateReport {
    bool passed = false;
    std::vector<ReleaseGateEvaluation> evaluations;  // always six, in gate order
    memory::Phase0KpiBaseline baseline;

    Json to_json() const;  // {"passed", "evaluations", "baseline"}
};

struct ReleaseGateRollbackAction {
    std::string gate;
    std::string field;
    std::string previous_value;
    std::string next_value;
    std::string reason;
    bool applied = false;

    Json to_json() const;
};

ReleaseGateReport build_release_gate_report(const memory::Phase0KpiReading& reading);

// Applies the rollback rules of every failed gate that has data, in gate order, to `config`; an
// action whose value would not change is left out.
std::vector<ReleaseGateRollbackAction> apply_rollback_actions(const ReleaseGateReport& report, LlmConfig& config,
                                                              bool applied);

// The report from the stored baseline. Throws NotReady "Knowledge base not initialized".
ReleaseGateReport evaluate_release_gates(const AppState& app);

// {"dry_run", "passed_before_enforcement", "actions", "gate_report", "applied_at_ms"}. Unless dry,
// the settings file is rewritten first (atomically, without the key, never in the working
// directory) and the live settings change only when that write succeeded; a failed write fails the
// command with nothing changed.
Json enforce_release_gates(const AppState& app, LlmState& llm, bool dry_run);

}  // namespace outcomes
}  // namespace varnoth
