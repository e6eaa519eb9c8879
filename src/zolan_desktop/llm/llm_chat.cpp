/*
 * Runs one model call from request to outcome, with a prompt cache, budget checks, merging of
 * identical calls and fallback models around it. run_llm_chat builds a CallPlan and run_call fills
 * it in, then goes through cache, limits, merging and the walk over the model chain in that order.
 * Concurrent calls share the session counter and the in-flight table in LlmState. For one merge
 * key a single leader talks to the provider while the others wait on its slot. Usage rows and
 * cache entries are written only when a knowledge base is given, and failing to write them does
 * not change the outcome.
 */
#include "llm/llm_chat.hpp"

#include "common/log.hpp"
#include "llm/llm_chat_inflight.hpp"
#include "common/worker_pool.hpp"
#include "llm/llm_state.hpp"
#include "llm/provider_exchange.hpp"
#include "llm/routing.hpp"
#include "memory/llm_usage_store.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace varnoth {
namespace {

constexpr uint32_t kChatMaxU32 = std::numeric_limits<uint32_t>::max();
// Each leader pays this wait before its first model attempt, and it shows in the logged latency.
constexpr auto kLeaderDelay = std::chrono::milliseconds(90);
// Stands in for the unknown answer length when a cost is projected before the call; the logged
// cost uses the estimate of the real answer.
constexpr uint32_t kAssumedCompletionTokens = 1024;

// Four decimals keep small amounts visible: 0.0012 prints as $0.0012, not $0.00.
std::string dollars(double usd) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "$%.4f", usd);
    return buf;
}

void budget_warning(const std::string& line) { std::fprintf(stderr, "[varnoth][llm-budget] %s\n", line.c_str()); }

// Everything one call works out before talking to a provider.
struct CallPlan {
    // The plan borrows these objects, so they must outlive it; it lives on the stack of
    // run_llm_chat. The three members with defaults are filled by run_call before cache_lookup or
    // walk_models reads them.
    LlmState& state;
    const LlmConfig& config;
    const KnowledgeBase* kb;
    const LlmChatRequest& request;
    std::chrono::steady_clock::time_point start;
    uint32_t prompt_estimate = 0;
    std::vector<std::string> chain;
    bool cache_eligible = false;

    int64_t latency_ms() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(state.now() - start).count();
    }

    // The model is a parameter because any model of the chain may have answered. Lookup and store
    // must build the key here alike, or stored answers would not be found.
    std::string cache_key(const std::string& model) const {
        return prompt_cache_signature(config.provider, model, request.operation, request.system_prompt,
                                      request.messages, request.json_mode);
    }

    // A failed write loses one row; the call's outcome stands.
    void log_usage(memory::LlmUsageRow row) const {
        if (!kb) return;
        try {
            memory::log_llm_usage(*kb, row);
        } catch (const std::exception& e) {
            log::warn("llm", std::string("usage row not written: ") + e.what());
        }
    }
};

// Needs a non-null kb, which run_call checks. Models are tried in chain order, so an answer stored
// under a fallback model is found too. A lookup that throws counts as a miss for that model only.
std::optional<std::string> cache_lookup(const CallPlan& plan) {
    for (const auto& model : plan.chain) {
        std::optional<memory::LlmPromptCacheRow> hit;
        try {
            hit = memory::take_prompt_cache_hit(
                *plan.kb, {plan.config.provider, model, plan.request.operation, plan.cache_key(model)});
        } catch (const std::exception& e) {
            log::warn("llm", std::string("prompt cache lookup failed: ") + e.what());
        }
        if (!hit) continue;
        // Logged before the text is moved out below, since the token estimate reads it. The suffix
        // keeps hits apart from real calls, at no cost.
        plan.log_usage({plan.config.provider, model, plan.request.operation + ":prompt_cache_hit", 0,
                        estimate_tokens(hit->response_text), 0.0, true, plan.latency_ms()});
        return std::move(hit->response_text);
    }
    return std::nullopt;
}

// The session call cap and the daily budget. Today's spend is read before the counter lock (its
// rows are written after calls end); the check and the increment are one step under the lock.
std::optional<std::string> admit(const CallPlan& plan, const EffectiveLlmLimits& limits, double projected_cost) {
    std::optional<double> spent_today;
    std::optional<std::string> unread_spend;  // why today's totals did not read
    if (plan.kb) {
        try {
            spent_today = memory::get_llm_spend_today(*plan.kb);
        } catch (const std::exception& e) {
            unread_spend = e.what();
        }
    }
    // Collected under the lock and printed after it, so writing to stderr does not hold up other
    // callers. Warnings gathered before a refusal are still printed.
    std::vector<std::string> warnings;
    auto refusal = plan.state.session_call_count().with([&](uint32_t& count) -> std::optional<std::string> {
        // Stays at the maximum instead of wrapping to 0, which would open the session cap again.
        const uint32_t next = count == kChatMaxU32 ? kChatMaxU32 : count + 1;
        const uint32_t cap = limits.per_session_max_calls;
        // With a cap of 50, call 50 passes and call 51 is refused. Without the hard limit it goes
        // ahead and only warns.
        if (next > cap && limits.enforce_budget_hard_limit)
            return "LLM hard limit reached: session call cap " + std::to_string(cap) + " exceeded";
        if (static_cast<double>(next) / cap >= limits.budget_alert_threshold)
            warnings.push_back("session usage warning: " + std::to_string(next) + " / " + std::to_string(cap) +
                               " calls");
        // A budget that cannot be checked holds nothing back: with the hard cap on, the call waits
        // until today's spending reads again.
        if (unread_spend && limits.enforce_budget_hard_limit)
            return "LLM hard limit: today's spending could not be read (" + *unread_spend +
                   "), so the daily budget cannot be checked; try again, or turn off the hard budget cap";
        if (unread_spend) warnings.push_back("daily spend not checked: today's spending could not be read (" +
                                             *unread_spend + ")");
        if (spent_today) {
            // Example: $4.99 spent plus a projected $0.02 is $5.01, above a $5.00 budget, so the
            // call is refused under the hard limit.
            const double projected = *spent_today + projected_cost;
            if (projected > limits.daily_budget_usd && limits.enforce_budget_hard_limit)
                return "LLM hard limit reached: projected daily spend " + dollars(projected) + " exceeds budget " +
                       dollars(limits.daily_budget_usd);
            if (projected / limits.daily_budget_usd >= limits.budget_alert_threshold)
                warnings.push_back("daily spend warning: " + dollars(projected) + " / " +
                                   dollars(limits.daily_budget_usd));
        }
        // Reached only when nothing above refused, so refused calls do not use up the session
        // count.
        count = next;
        return std::nullopt;
    });
    for (const auto& w : warnings) budget_warning(w);
    return refusal;
}

// The leader's hold on a merge key. Whatever way the leader leaves, its waiters get an outcome
// and the key is freed: a leader that leaves without one publishes an error.
class MergeLeader {
public:
    MergeLeader(LlmState& state, std::string key, std::shared_ptr<InFlightCall> slot)
        : state_(state), key_(std::move(key)), slot_(std::move(slot)) {}
    // A copy would publish to the same slot and erase the same key a second time.
    MergeLeader(const MergeLeader&) = delete;
    MergeLeader& operator=(const MergeLeader&) = delete;
    // A slot still held means complete() has not run, as when an exception unwinds run_call.
    // Without this, waiters would block on an outcome that never comes.
    ~MergeLeader() {
        if (slot_) complete(LlmOutcome::failure("The model call was abandoned before it finished"));
    }

    // Call at most once: it ends by dropping the slot, which also tells the destructor there is
    // nothing left to do.
    void complete(const LlmOutcome& outcome) {
        {
            // Waiters test the outcome under this mutex, so setting it here cannot slip between
            // their test and their sleep.
            std::lock_guard lock(slot_->mutex);
            slot_->outcome = outcome;
        }
        slot_->published.notify_all();
        // Erased after publishing: a caller that joins in between finds the outcome set and
        // returns at once. Waiters hold their own shared_ptr, so the slot outlives its table
        // entry.
        state_.in_flight().with([&](auto& table) { table.erase(key_); });
        slot_.reset();
    }

private:
    LlmState& state_;
    std::string key_;
    std::shared_ptr<InFlightCall> slot_;
};

// The leader's model call may take minutes: the wait gives its worker back meanwhile.
LlmOutcome wait_for_inflight_result(InFlightCall& slot) {
    std::unique_lock lock(slot.mutex, std::defer_lock);
    WorkerPool::wait_aside([&] {
        lock.lock();
        // The predicate covers spurious wake-ups and an outcome published before the wait began.
        slot.published.wait(lock, [&] { return slot.outcome.has_value(); });
    });
    // Copied, not moved, because other waiters read the same outcome.
    return *slot.outcome;
}

// prompt_tokens and cost add up over all attempts, failed ones included; last_model is the one
// that answered or, failing that, the last one tried.
struct WalkResult {
    LlmOutcome outcome = LlmOutcome::failure("No model attempts were executed");
    std::string last_model;
    uint32_t prompt_tokens = 0;
    double cost = 0.0;
};

// Tries the chain in order and stops at the first answer. With an estimate of 800 tokens, two
// failures and then a success log 2400 prompt tokens, but completion cost for one answer only.
WalkResult walk_models(const CallPlan& plan) {
    WalkResult walk;
    walk.last_model = plan.config.model;
    std::string last_failure;
    for (const auto& model : plan.chain) {
        // Compares with the room left before adding, because the sum itself could wrap around.
        walk.prompt_tokens = plan.prompt_estimate > kChatMaxU32 - walk.prompt_tokens ? kChatMaxU32
                                                                                  : walk.prompt_tokens + plan.prompt_estimate;
        walk.cost += estimate_cost_usd(plan.config.provider, model, plan.prompt_estimate, 0);
        // A copy, so the model override does not reach the caller's config.
        LlmConfig attempt = plan.config;
        attempt.model = model;
        walk.last_model = model;
        LlmOutcome outcome = run_llm_chat_single(plan.state, attempt, plan.request);
        if (outcome.ok()) {
            walk.outcome = std::move(outcome);
            walk.cost += estimate_cost_usd(plan.config.provider, model, 0, estimate_tokens(*walk.outcome.answer));
            return walk;
        }
        // Overwritten on each failure, so the last model's error is the one reported.
        last_failure = outcome.error;
    }
    if (!last_failure.empty()) walk.outcome = LlmOutcome::failure(last_failure);
    return walk;
}

// The cache comes first, so a hit is served even when a limit is reached and does not raise the
// session count.
LlmOutcome run_call(CallPlan& plan) {
    const LlmConfig& config = plan.config;
    const LlmChatRequest& request = plan.request;
    const EffectiveLlmLimits limits = EffectiveLlmLimits::from(config);
    plan.prompt_estimate = estimate_prompt_tokens(request.system_prompt, request.messages);
    plan.chain = routing_chain(config, request.operation, plan.prompt_estimate, request.attempt);
    // A retry, with attempt above 0, neither reads nor writes the cache nor merges, so it gets a
    // fresh answer.
    plan.cache_eligible = config.enable_prompt_cache && provider_supports_prompt_cache(config.provider) &&
                          operation_eligible_for_prompt_cache(request.operation) && request.attempt == 0;

    if (plan.cache_eligible && plan.kb) {
        if (auto cached = cache_lookup(plan)) return LlmOutcome::success(std::move(*cached));
    }
    // Applies whether or not the hard limit is enabled; an estimate equal to the cap passes.
    if (plan.prompt_estimate > limits.per_query_max_tokens)
        return LlmOutcome::failure("LLM budget limit exceeded: prompt estimated at " +
                                   std::to_string(plan.prompt_estimate) + " tokens, above per-query cap of " +
                                   std::to_string(limits.per_query_max_tokens));
    const double projected_cost =
        estimate_cost_usd(config.provider, plan.chain.front(), plan.prompt_estimate, kAssumedCompletionTokens);
    // Admission runs before merging, so a call that later joins another has already been counted
    // in the session.
    if (auto refusal = admit(plan, limits, projected_cost)) return LlmOutcome::failure(*refusal);

    // Declared outside the block so that it lives through the walk, and its destructor covers
    // every exit from there on.
    std::optional<MergeLeader> leader;
    if (plan.cache_eligible) {
        const std::string& merge_model = plan.chain.front();
        std::string key = prompt_coalesce_signature(config.provider, merge_model, request.operation,
                                                    request.system_prompt, request.messages, request.json_mode);
        std::shared_ptr<InFlightCall> joined;
        auto mine = std::make_shared<InFlightCall>();
        // Looking up and inserting are one step under the table lock, so two identical calls
        // cannot both become leader.
        plan.state.in_flight().with([&](auto& table) {
            auto [it, inserted] = table.try_emplace(key, mine);
            if (!inserted) joined = it->second;
        });
        if (joined) {
            // Waits after the table lock is released, because the leader needs that lock to erase
            // the key. A leader's failure is handed to its waiters as well.
            LlmOutcome outcome = wait_for_inflight_result(*joined);
            plan.log_usage({config.provider, merge_model, request.operation + ":inflight_coalesced", 0,
                            outcome.ok() ? estimate_tokens(*outcome.answer) : 0, 0.0, outcome.ok(),
                            plan.latency_ms()});
            return outcome;
        }
        leader.emplace(plan.state, std::move(key), std::move(mine));
        plan.state.sleep_for(kLeaderDelay);  // identical calls arriving just after join this one
    }

    WalkResult walk = walk_models(plan);
    const bool ok = walk.outcome.ok();
    plan.log_usage({config.provider, walk.last_model, request.operation, walk.prompt_tokens,
                    ok ? estimate_tokens(*walk.outcome.answer) : 0, walk.cost, ok, plan.latency_ms()});
    if (ok && plan.cache_eligible && plan.kb) {
        try {
            // Kept between 30 seconds and a day: 5 becomes 30 and 200000 becomes 86400.
            const int64_t ttl = std::clamp<int64_t>(config.prompt_cache_ttl_seconds, 30, 86400);
            memory::store_prompt_cache(*plan.kb,
                                       {config.provider, walk.last_model, request.operation,
                                        plan.cache_key(walk.last_model)},
                                       *walk.outcome.answer, ttl);
        } catch (const std::exception& e) {
            log::warn("llm", std::string("prompt cache not written: ") + e.what());
        }
    }
    // Comes after the cache write, so a call that starts once the key is free can find the stored
    // answer.
    if (leader) leader->complete(walk.outcome);
    return std::move(walk.outcome);
}

}  // namespace

// Turns exceptions into failure outcomes. By the time the handler runs, run_call has unwound and a
// leader has released its waiters.
LlmOutcome run_llm_chat(LlmState& state, const LlmConfig& config, const KnowledgeBase* kb,
                        const LlmChatRequest& request) {
    CallPlan plan{state, config, kb, request, state.now()};
    try {
        return run_call(plan);
    } catch (const std::exception& e) {
        return LlmOutcome::failure(e.what());
    }
}

LlmOutcome run_narrative_llm_call(LlmState& state, const LlmConfig& config, const std::string& system_prompt,
                                  const std::vector<ChatMessage>& messages, const KnowledgeBase* kb) {
    // The values follow the field order of LlmChatRequest. Attempt 0 leaves the call open to
    // caching and merging.
    LlmChatRequest request{"narrative_generate", system_prompt, messages, 1024, 0, false};
    return run_llm_chat(state, config, kb, request);
}

}  // namespace varnoth
