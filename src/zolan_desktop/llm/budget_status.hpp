// The budget status of the settings page: effective limits, today's spend and calls, this run's
// call count and whether alerts or hard limits are reached.
#pragma once
#include "common/json.hpp"

#include <cstdint>

namespace varnoth {

class KnowledgeBase;
class LlmState;

struct LlmBudgetStatus {
    double daily_budget_usd = 0.0;
    double budget_alert_threshold = 0.0;
    uint32_t per_query_max_tokens = 0;
    uint32_t per_session_max_calls = 0;
    bool enforce_budget_hard_limit = false;
    double today_estimated_cost_usd = 0.0;
    int64_t today_calls = 0;
    uint32_t session_calls = 0;
    bool daily_alert_triggered = false;
    bool session_alert_triggered = false;
    bool hard_limit_reached = false;

    Json to_json() const;
};

// `kb` may be null (today then reads 0.0 and 0). Never throws.
LlmBudgetStatus get_llm_budget_status(LlmState& state, const KnowledgeBase* kb);

}  // namespace varnoth
