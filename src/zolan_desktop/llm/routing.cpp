/*
 * Decides which models to try for an operation and estimates what a call will cost. A score made
 * of operation, prompt size and attempt number picks a tier, and the tier plus the configured
 * model gives the ordered chain. Token counts come from text length and feed both that score and
 * the price estimate. The file also clamps the configured limits into usable ranges and computes
 * the hash under which equal prompts are cached or merged. The functions keep no state between
 * calls.
 */
#include "llm/routing.hpp"

#include "common/crypto.hpp"
#include "common/unicode_text.hpp"
#include "sql/text_case.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace varnoth {
namespace {

constexpr uint32_t kRoutingMaxU32 = std::numeric_limits<uint32_t>::max();

// Comparing against the room left above a avoids the wrap that testing a + b would suffer; the
// maximum plus 1 stays the maximum.
uint32_t saturating_add(uint32_t a, uint32_t b) { return b > kRoutingMaxU32 - a ? kRoutingMaxU32 : a + b; }

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// US dollars per 1,000 tokens.
struct Price {
    double input_per_1k;
    double output_per_1k;
};

using Tier = std::array<const char*, 3>;
struct ProviderTiers {
    const char* provider;
    Tier light, standard, heavy;
};

const ProviderTiers kTiers[] = {
    {"openai", {"gpt-4o-mini", "gpt-3.5-turbo", "gpt-4o"}, {"gpt-4o", "gpt-4o-mini", "gpt-4.1"},
     {"gpt-4.1", "gpt-4o", "gpt-4o-mini"}},
    {"anthropic", {"claude-3-5-haiku-20241022", "claude-3-7-sonnet-20250219", "claude-3-opus-20240229"},
     {"claude-3-7-sonnet-20250219", "claude-3-5-haiku-20241022", "claude-3-opus-20240229"},
     {"claude-3-opus-20240229", "claude-3-7-sonnet-20250219", "claude-3-5-haiku-20241022"}},
    {"gemini", {"gemini-2.0-flash", "gemini-1.5-flash", "gemini-2.5-pro"},
     {"gemini-2.0-flash", "gemini-2.5-pro", "gemini-1.5-flash"},
     {"gemini-2.5-pro", "gemini-2.0-flash", "gemini-1.5-flash"}},
};

// Expects both names in lower case, which estimate_cost_usd ensures. Providers not named here,
// such as ollama, cost 0.
Price price_of(std::string_view provider, std::string_view model) {
    if (provider == "openai") {
        // Smaller variants first: "gpt-4o-mini" also contains "gpt-4o". A model the table does not
        // know is charged the dearest rate, so the daily budget still holds for it.
        if (contains(model, "gpt-4o-mini")) return {0.00015, 0.0006};
        if (contains(model, "gpt-4o")) return {0.005, 0.015};
        // Also catches "gpt-4.1" and "gpt-4-turbo", since the "gpt-4o" names have already
        // returned.
        if (contains(model, "gpt-4")) return {0.01, 0.03};
        if (contains(model, "gpt-3.5")) return {0.0005, 0.0015};
        // Must stay ahead of the plain "o3" test, which would charge "o3-mini" the larger model's
        // rate.
        if (model.starts_with("o1-mini") || model.starts_with("o3-mini") || model.starts_with("o4-mini"))
            return {0.0011, 0.0044};
        if (model.starts_with("o3")) return {0.01, 0.04};
        return {0.015, 0.06};
    }
    if (provider == "gemini") return contains(model, "pro") ? Price{0.00125, 0.005} : Price{0.0001, 0.0004};
    if (provider == "anthropic") {
        if (contains(model, "haiku")) return {0.0008, 0.004};
        if (contains(model, "opus")) return {0.015, 0.075};
        return {0.003, 0.015};
    }
    return {0, 0};
}

// The operation's share of the routing score. "build_semantic_model" and
// "execute_decomposition_plan" give 2, "decompose_analysis" and "execute_decomposition_step" give
// 1, and "generate_sql" gives 0.
int operation_weight(std::string_view operation) {
    const std::string op = sql::lower_unicode(operation);
    if (contains(op, "semantic") || contains(op, "decomposition_plan")) return 2;
    if (contains(op, "decompose") || contains(op, "decomposition_step")) return 1;
    return 0;
}

// The bounds are inclusive: 2500 tokens weigh 0, 2501 weigh 1, and 6001 weigh 2.
int size_weight(uint32_t prompt_estimate) {
    if (prompt_estimate <= 2500) return 0;
    if (prompt_estimate <= 6000) return 1;
    return 2;
}

// The texts go in exactly as sent: 'Bob' and 'bob' are different questions.
std::string prompt_signature(std::string_view provider, std::string_view model, std::string_view operation,
                             std::string_view system_prompt, const std::vector<ChatMessage>& messages, bool json_mode) {
    // Only these three names are folded to lower case, so "OpenAI" and "openai" share a signature.
    // The JSON flag is part of the hash because it changes the form of the reply for the same
    // prompt.
    std::string bytes = sql::lower_unicode(provider);
    bytes += sql::lower_unicode(model);
    bytes += sql::lower_unicode(operation);
    bytes += json_mode ? "json" : "text";
    bytes += system_prompt;
    for (const auto& m : messages) {
        bytes += m.role;
        bytes += '\n';
        bytes += m.content;
        bytes += "\n---\n";
    }
    return crypto::sha256_hex(bytes);
}

}  // namespace

// The finite test comes first because std::clamp would pass NaN through. Infinity also becomes the
// default 10 and not the upper bound, while a budget of 0 is raised to 1.
double clamp_daily_budget(double usd) { return std::isfinite(usd) ? std::clamp(usd, 1.0, 10000.0) : 10.0; }
double clamp_alert_threshold(double fraction) {
    return std::isfinite(fraction) ? std::clamp(fraction, 0.1, 1.0) : 0.8;
}
uint32_t clamp_per_query_max_tokens(uint32_t tokens) { return std::clamp<uint32_t>(tokens, 512, 128000); }
// Zero does not mean unlimited: it becomes one call.
uint32_t clamp_per_session_max_calls(uint32_t calls) { return calls == 0 ? 1 : std::min<uint32_t>(calls, 10000); }

// The values are matched to fields by position, so their order must follow the struct's
// declaration. The hard-limit switch passes through unchanged.
EffectiveLlmLimits EffectiveLlmLimits::from(const LlmConfig& c) {
    return {clamp_daily_budget(c.daily_budget_usd), clamp_alert_threshold(c.budget_alert_threshold),
            clamp_per_query_max_tokens(c.per_query_max_tokens), clamp_per_session_max_calls(c.per_session_max_calls),
            c.enforce_budget_hard_limit};
}

uint32_t estimate_tokens(std::string_view text) {
    // Invalid UTF-8 counts one character per byte.
    const uint64_t chars = text::is_valid_utf8(text) ? text::char_count(text) : text.size();
    // Four characters count as one token, rounded up: 0 gives 0, 1 to 4 give 1, 5 gives 2. The sum
    // is done in 64 bits and capped before the cast, so a huge text cannot wrap to a small
    // estimate.
    return static_cast<uint32_t>(std::min<uint64_t>((chars + 3) / 4, kRoutingMaxU32));
}

uint32_t estimate_prompt_tokens(std::string_view system_prompt, const std::vector<ChatMessage>& messages) {
    uint32_t total = estimate_tokens(system_prompt);
    for (const auto& m : messages) total = saturating_add(total, estimate_tokens(m.content));
    return total;
}

double estimate_cost_usd(std::string_view provider, std::string_view model, uint32_t prompt_tokens,
                         uint32_t completion_tokens) {
    const Price p = price_of(sql::lower_unicode(provider), sql::lower_unicode(model));
    // For "gpt-4o" with 2000 prompt and 1000 completion tokens this is 2 * 0.005 + 1 * 0.015 =
    // 0.025 dollars.
    return prompt_tokens / 1000.0 * p.input_per_1k + completion_tokens / 1000.0 * p.output_per_1k;
}

void push_unique_model(std::vector<std::string>& chain, std::set<std::string>& seen, std::string_view name) {
    // Trimming comes before the duplicate test, so a configured name with stray spaces does not
    // repeat a tier's model. A name that is not valid UTF-8 is kept untrimmed.
    const std::string trimmed(text::is_valid_utf8(name) ? text::trim(name) : name);
    if (trimmed.empty() || !seen.insert(trimmed).second) return;
    chain.push_back(trimmed);
}

std::vector<std::string> routing_chain(const LlmConfig& config, std::string_view operation, uint32_t prompt_estimate,
                                       uint32_t attempt) {
    const std::string provider = sql::lower_unicode(config.provider);
    for (const auto& tiers : kTiers) {
        if (provider != tiers.provider) continue;
        // The attempt adds at most 2, so retries move a request to a heavier tier.
        // "decompose_analysis" with 3000 tokens scores 1 + 0 + 1 = 2 on attempt 0 and uses the
        // standard tier; on attempt 1 it scores 3 and uses the heavy one.
        const int score = operation_weight(operation) + static_cast<int>(std::min<uint32_t>(attempt, 2)) +
                          size_weight(prompt_estimate);
        const Tier& tier = score == 0 ? tiers.light : score <= 2 ? tiers.standard : tiers.heavy;
        std::vector<std::string> chain;
        std::set<std::string> seen;
        // The configured model comes second, behind the tier's first choice. With "gpt-4o"
        // configured and the light tier, the chain is gpt-4o-mini, gpt-4o, gpt-3.5-turbo; the
        // tier's own gpt-4o is dropped as a repeat.
        push_unique_model(chain, seen, tier[0]);
        push_unique_model(chain, seen, config.model);
        push_unique_model(chain, seen, tier[1]);
        push_unique_model(chain, seen, tier[2]);
        return chain;
    }
    // A provider without tiers gets the configured model alone, exactly as written, so the chain
    // offers no alternative.
    return {config.model};
}

bool provider_supports_prompt_cache(std::string_view provider) {
    const std::string p = sql::lower_unicode(provider);
    return p == "anthropic" || p == "openai" || p == "gemini";
}

// Unlike the provider test above, this one is case-sensitive and needs the full name.
bool operation_eligible_for_prompt_cache(std::string_view operation) {
    static constexpr std::string_view kEligible[] = {"generate_sql",         "decompose_analysis",
                                                     "agent_director_plan",  "build_semantic_model",
                                                     "execute_decomposition_plan", "execute_decomposition_step"};
    return std::find(std::begin(kEligible), std::end(kEligible), operation) != std::end(kEligible);
}

std::string prompt_cache_signature(std::string_view provider, std::string_view model, std::string_view operation,
                                   std::string_view system_prompt, const std::vector<ChatMessage>& messages,
                                   bool json_mode) {
    return prompt_signature(provider, model, operation, system_prompt, messages, json_mode);
}

std::string prompt_coalesce_signature(std::string_view provider, std::string_view model, std::string_view operation,
                                      std::string_view system_prompt, const std::vector<ChatMessage>& messages,
                                      bool json_mode) {
    // A waiter gets the leader's answer, so only the same prompt may merge.
    return prompt_signature(provider, model, operation, system_prompt, messages, json_mode);
}

}  // namespace varnoth
