/*
 * Gathers the effective limits, the session counter and today's recorded usage into one snapshot
 * and derives the alert flags from it. It only reads: the counter is not raised and no cost of a
 * coming call is projected, unlike the admission check made before a model call.
 */
#include "llm/budget_status.hpp"

#include "llm/llm_state.hpp"
#include "llm/routing.hpp"
#include "memory/llm_usage_store.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

Json LlmBudgetStatus::to_json() const {
    return Json{{"daily_budget_usd", daily_budget_usd},
                {"budget_alert_threshold", budget_alert_threshold},
                {"per_query_max_tokens", per_query_max_tokens},
                {"per_session_max_calls", per_session_max_calls},
                {"enforce_budget_hard_limit", enforce_budget_hard_limit},
                {"today_estimated_cost_usd", today_estimated_cost_usd},
                {"today_calls", today_calls},
                {"session_calls", session_calls},
                {"daily_alert_triggered", daily_alert_triggered},
                {"session_alert_triggered", session_alert_triggered},
                {"hard_limit_reached", hard_limit_reached}};
}

LlmBudgetStatus get_llm_budget_status(LlmState& state, const KnowledgeBase* kb) {
    const EffectiveLlmLimits limits = EffectiveLlmLimits::from(state.config().get());
    LlmBudgetStatus s;
    s.daily_budget_usd = limits.daily_budget_usd;
    s.budget_alert_threshold = limits.budget_alert_threshold;
    s.per_query_max_tokens = limits.per_query_max_tokens;
    s.per_session_max_calls = limits.per_session_max_calls;
    s.enforce_budget_hard_limit = limits.enforce_budget_hard_limit;
    s.session_calls = state.session_call_count().get();
    bool spend_unread = false;
    // Both figures are assigned after the query returns, so a throw leaves them at zero together.
    if (kb) {
        try {
            const auto today = memory::get_llm_usage_stats(*kb, "today");
            s.today_estimated_cost_usd = today.estimated_cost_usd;
            s.today_calls = today.total_calls;
        } catch (const std::exception&) {
            // Shown as nothing spent today; under the hard cap a call is then refused, as shown below.
            spend_unread = true;
        }
    }
    // A budget of 0 gives a ratio of 0 instead of a division by zero. Otherwise $4 spent of $5
    // gives 0.8, which triggers an alert at a threshold of 0.8.
    const double daily_ratio = s.daily_budget_usd > 0 ? s.today_estimated_cost_usd / s.daily_budget_usd : 0.0;
    s.daily_alert_triggered = daily_ratio >= s.budget_alert_threshold;
    // The cast keeps the fraction: 45 of 50 calls is 0.9, where integer division would give 0.
    s.session_alert_triggered =
        static_cast<double>(s.session_calls) / s.per_session_max_calls >= s.budget_alert_threshold;
    // Reaching the cap already counts: at 50 of 50 calls the next one would be number 51, which
    // admission refuses.
    s.hard_limit_reached = s.enforce_budget_hard_limit &&
                           (spend_unread || s.today_estimated_cost_usd >= s.daily_budget_usd ||
                            s.session_calls >= s.per_session_max_calls);
    return s;
}

}  // namespace varnoth
