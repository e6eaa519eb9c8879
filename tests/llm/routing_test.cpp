/*
 * Pins the pure rules behind model calls: how configured limits are clamped, how tokens and cost
 * are estimated, which models are tried in which order, and what goes into the cache and merge
 * keys. The tests hand plain values to the functions and compare results, with no provider
 * contacted. Estimates and limits are checked at their edges, chains through one table of cases,
 * and keys by changing one part of a prompt at a time.
 */
#include "llm/routing.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace varnoth {
namespace {

using Chain = std::vector<std::string>;

LlmConfig with(const std::string& provider, const std::string& model) {
    LlmConfig c;
    c.provider = provider;
    c.model = model;
    return c;
}

// Each limit is pushed below its floor and then above its ceiling on the same config object. A
// token limit of 100 becomes 512 and 200000 becomes 128000; the alert threshold is held between
// 0.1 and 1.0.
TEST(Routing, EffectiveLimitsClamp) {
    LlmConfig c;
    c.per_query_max_tokens = 100;
    c.per_session_max_calls = 0;
    c.daily_budget_usd = 0;
    c.budget_alert_threshold = 0;
    auto low = EffectiveLlmLimits::from(c);
    EXPECT_EQ(low.per_query_max_tokens, 512u);
    EXPECT_EQ(low.per_session_max_calls, 1u);
    EXPECT_EQ(low.daily_budget_usd, 1.0);
    EXPECT_EQ(low.budget_alert_threshold, 0.1);
    c.per_query_max_tokens = 200000;
    c.per_session_max_calls = 20000;
    c.daily_budget_usd = 50000;
    c.budget_alert_threshold = 1.5;
    auto high = EffectiveLlmLimits::from(c);
    EXPECT_EQ(high.per_query_max_tokens, 128000u);
    EXPECT_EQ(high.per_session_max_calls, 10000u);
    EXPECT_EQ(high.daily_budget_usd, 10000.0);
    EXPECT_EQ(high.budget_alert_threshold, 1.0);
    // Values that are not finite are replaced, not clamped: an infinite budget gives 10.0 and not
    // the ceiling of 10000, and a NaN threshold gives 0.8.
    c.daily_budget_usd = INFINITY;
    c.budget_alert_threshold = NAN;
    EXPECT_EQ(EffectiveLlmLimits::from(c).daily_budget_usd, 10.0);
    EXPECT_EQ(EffectiveLlmLimits::from(c).budget_alert_threshold, 0.8);
}

TEST(Routing, TokenAndCostEstimates) {
    EXPECT_EQ(estimate_tokens(""), 0u);
    EXPECT_EQ(estimate_tokens("abcd"), 1u);
    EXPECT_EQ(estimate_tokens("abcde"), 2u);
    // Characters are counted, not bytes: the 8 bytes here would make 2 tokens.
    EXPECT_EQ(estimate_tokens("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"), 1u);  // four two-byte characters
    // Only the contents count: 5 and 4 characters give 3 tokens. The 16-character role name would
    // add 4 more.
    EXPECT_EQ(estimate_prompt_tokens("", {{"a-long-role-name", "12345"}, {"user", "1234"}}), 3u);
    // Prices are per thousand tokens, with separate input and output rates. A zero on one side
    // isolates the other rate, and provider and model names match in any case.
    EXPECT_DOUBLE_EQ(estimate_cost_usd("openai", "gpt-4o", 1000, 1000), 0.02);
    EXPECT_DOUBLE_EQ(estimate_cost_usd("OpenAI", "GPT-4.1", 1000, 0), 0.01);
    EXPECT_DOUBLE_EQ(estimate_cost_usd("anthropic", "claude-3-opus-20240229", 1000, 0), 0.015);
    EXPECT_DOUBLE_EQ(estimate_cost_usd("gemini", "gemini-2.5-pro", 0, 1000), 0.005);
    EXPECT_DOUBLE_EQ(estimate_cost_usd("ollama", "llama3", 1000, 1000), 0.0);
}

// A smaller model is not charged as its larger namesake, and a model the price table does not know
// is charged the dearest rate, never nothing: a zero price would switch the daily budget off.
TEST(Routing, OpenAiPricesForSmallAndUnknownModels) {
    EXPECT_DOUBLE_EQ(estimate_cost_usd("openai", "gpt-4o-mini", 1000, 1000), 0.00075);
    EXPECT_DOUBLE_EQ(estimate_cost_usd("openai", "o3-mini", 1000, 1000), 0.0055);
    EXPECT_DOUBLE_EQ(estimate_cost_usd("openai", "o3", 1000, 1000), 0.05);
    EXPECT_DOUBLE_EQ(estimate_cost_usd("openai", "o1", 1000, 1000), 0.075);
    EXPECT_DOUBLE_EQ(estimate_cost_usd("openai", "o1-preview", 1000, 0), 0.015);
    // The unknown name costs the same 0.075 as o1 does above for equal token counts.
    EXPECT_DOUBLE_EQ(estimate_cost_usd("openai", "some-new-model", 1000, 1000), 0.075);
}

TEST(Routing, ChainByTier) {
    struct Case {
        const char* label;
        LlmConfig config;
        std::string operation;
        uint32_t estimate, attempt;
        Chain chain;
    };
    // A routed chain starts with the tier's own model, then the configured one, then the tier's
    // fallbacks, without repeats. On the light tier, x gives gpt-4o-mini, x, gpt-3.5-turbo,
    // gpt-4o; configuring gpt-4o moves it up to second place and leaves three entries. Estimate,
    // operation and attempt together pick the tier, so a row that changes one of them must keep
    // the others low to test it alone. Ollama skips all this and returns its model untrimmed.
    const std::vector<Case> cases = {
        {"light", with("openai", "gpt-4o"), "generate_sql", 100, 0, {"gpt-4o-mini", "gpt-4o", "gpt-3.5-turbo"}},
        {"standard by attempt", with("openai", "gpt-4o"), "generate_sql", 100, 1, {"gpt-4o", "gpt-4o-mini", "gpt-4.1"}},
        {"heavy", with("openai", "gpt-4o"), "generate_sql", 7000, 3, {"gpt-4.1", "gpt-4o", "gpt-4o-mini"}},
        {"configured model trimmed, second", with("anthropic", " claude-3-opus-20240229 "), "build_semantic_model", 100,
         0, {"claude-3-7-sonnet-20250219", "claude-3-opus-20240229", "claude-3-5-haiku-20241022"}},
        {"unknown model adds a fourth", with("gemini", "gemini-exp"), "generate_sql", 100, 0,
         {"gemini-2.0-flash", "gemini-exp", "gemini-1.5-flash", "gemini-2.5-pro"}},
        {"mixed-case provider is routed", with("OpenAI", "gpt-4o"), "generate_sql", 100, 0,
         {"gpt-4o-mini", "gpt-4o", "gpt-3.5-turbo"}},
        {"size weight 2500 light", with("openai", "x"), "generate_sql", 2500, 0, {"gpt-4o-mini", "x", "gpt-3.5-turbo", "gpt-4o"}},
        {"size weight 2501 standard", with("openai", "x"), "generate_sql", 2501, 0, {"gpt-4o", "x", "gpt-4o-mini", "gpt-4.1"}},
        {"6001 plus decompose is heavy", with("openai", "x"), "decompose_analysis", 6001, 0, {"gpt-4.1", "x", "gpt-4o", "gpt-4o-mini"}},
        {"attempt 9 counts as 2", with("openai", "x"), "execute_decomposition_step", 0, 9, {"gpt-4.1", "x", "gpt-4o", "gpt-4o-mini"}},
        {"plan weight 2", with("openai", "x"), "execute_decomposition_plan", 0, 0, {"gpt-4o", "x", "gpt-4o-mini", "gpt-4.1"}},
        {"ollama: configured model alone", with("ollama", " llama3 "), "decompose_analysis", 9000, 5, {" llama3 "}},
        {"ollama: empty model", with("ollama", ""), "generate_sql", 0, 0, {""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(routing_chain(c.config, c.operation, c.estimate, c.attempt), c.chain) << c.label;
}

TEST(Routing, CacheEligibilityAndKeys) {
    EXPECT_TRUE(provider_supports_prompt_cache("Gemini"));
    EXPECT_FALSE(provider_supports_prompt_cache("ollama"));
    EXPECT_FALSE(provider_supports_prompt_cache("local_embedded"));
    EXPECT_TRUE(operation_eligible_for_prompt_cache("execute_decomposition_step"));
    // Operation names must match exactly, in case and without trailing blanks, unlike the provider
    // name above.
    EXPECT_FALSE(operation_eligible_for_prompt_cache("Generate_sql"));
    EXPECT_FALSE(operation_eligible_for_prompt_cache("generate_sql "));
    EXPECT_FALSE(operation_eligible_for_prompt_cache("conversational_answer"));

    // Three prompts that differ in one respect each: the first has a capital and two spaces, the
    // second loses the capital, the third loses a space.
    const std::vector<ChatMessage> a = {{"user", "Top two  customers"}};
    const std::vector<ChatMessage> lower = {{"user", "top two  customers"}};
    const std::vector<ChatMessage> one_space = {{"user", "Top two customers"}};
    auto cache = [](const std::vector<ChatMessage>& m, bool json = false) {
        return prompt_cache_signature("openai", "gpt-4o", "generate_sql", "sys", m, json);
    };
    auto merge = [](const std::vector<ChatMessage>& m) {
        return prompt_coalesce_signature("openai", "gpt-4o", "generate_sql", "sys", m, false);
    };
    EXPECT_EQ(cache(a).size(), 64u);
    // The JSON flag is part of the key, so a plain-text answer is not served to a call that wants
    // JSON.
    EXPECT_NE(cache(a), cache(a, true));
    EXPECT_NE(cache(a), cache(lower));
    EXPECT_NE(cache(a), cache(one_space));
    // A waiter receives the leader's answer: prompts that differ in case or spacing do not merge.
    EXPECT_NE(merge(a), merge(lower));
    EXPECT_NE(merge(a), merge(one_space));
    // Equal content in a separately built list gives an equal key, which is what lets two
    // independent callers merge.
    EXPECT_EQ(merge(a), merge({{"user", "Top two  customers"}}));
    EXPECT_NE(merge(a), merge({{"assistant", "top two customers"}}));  // roles stay as they are
    // Provider, model and operation are folded to one case in the key, while the message text is
    // kept exact.
    EXPECT_EQ(prompt_cache_signature("OpenAI", "GPT-4o", "Generate_SQL", "sys", a, false), cache(a));
}

}  // namespace
}  // namespace varnoth
