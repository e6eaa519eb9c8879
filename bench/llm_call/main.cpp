// The model-call entry point's own cost, against a loopback provider:
// - a prompt-cache hit through run_llm_chat over the three statements it runs (look-up, hit
//   count, usage row) executed bare on the same knowledge base;
// - a call that bypasses the cache, on a knowledge base holding 10,000 of today's usage rows,
//   minus one bare provider exchange to the same fake.
#include "fakes/llm_provider_fake.hpp"
#include "identity/keychain.hpp"
#include "llm/llm_chat.hpp"
#include "llm/llm_state.hpp"
#include "llm/provider_exchange.hpp"
#include "llm/routing.hpp"
#include "memory/connection.hpp"
#include "memory/knowledge_base.hpp"
#include "support/timing.hpp"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <stdlib.h>

namespace {

namespace fs = std::filesystem;
using namespace varnoth;
using bench::median;
using bench::time_ms;

void seed_today_usage(const KnowledgeBase& kb, int rows) {
    auto conn = kb.acquire();
    memory::Transaction tx(*conn);
    for (int i = 0; i < rows; ++i)
        conn->execute(
            "INSERT INTO llm_usage_logs (provider, model, operation, prompt_tokens, completion_tokens, "
            "total_cost_usd, success, latency_ms) VALUES ('openai', 'gpt-4o', 'generate_sql', 100, 50, 0.0001, 1, 300)");
    tx.commit();
}

}  // namespace

int main() {
    std::string tmpl = (fs::temp_directory_path() / "llm-call-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return 1;
    const fs::path root = tmpl;

    fakes::LlmProviderFake provider(fakes::LlmProviderFake::Kind::OpenAi, "bench-key");
    LlmStateOptions options;
    options.settings_file = root / ".varnoth_llm.json";
    options.keychain = std::make_shared<InMemoryKeychain>();
    options.endpoints.openai_base = provider.base_url();
    options.sleep = [](std::chrono::milliseconds) {};  // the leader's merge window is not the layer's cost
    LlmState state(options);
    LlmConfig config;
    config.provider = "openai";
    config.model = "gpt-4o";
    config.api_key = "bench-key";
    config.per_session_max_calls = 10000;

    const KnowledgeBase kb = KnowledgeBase::init(root / "knowledge.db");
    const LlmChatRequest question{"generate_sql", "You write SQL for the schema below.",
                                  {{"user", "Top ten customers by revenue last quarter"}}, 8192, 0, false};

    // Cache hit against the same three statements run bare.
    constexpr int kRuns = 400;
    if (!run_llm_chat(state, config, &kb, question).ok()) return 2;  // fills the cache
    const std::string hash = prompt_cache_signature("openai", "gpt-4o-mini", question.operation, question.system_prompt,
                                                    question.messages, false);
    std::vector<double> cached, bare;
    for (int i = 0; i < kRuns; ++i) {
        cached.push_back(time_ms([&] { run_llm_chat(state, config, &kb, question); }));
        bare.push_back(time_ms([&] {
            auto conn = kb.acquire();
            int64_t id = 0;
            {
                auto rows = conn->query(
                    "SELECT id, response_text, hit_count FROM llm_prompt_cache WHERE provider = ?1 AND model = ?2 "
                    "AND operation = ?3 AND prompt_hash = ?4 "
                    "AND datetime(created_at, '+' || ttl_seconds || ' seconds') > datetime('now') LIMIT 1",
                    {"openai", "gpt-4o-mini", "generate_sql", hash});
                if (rows.next()) id = rows.int64("id");
            }
            conn->execute("UPDATE llm_prompt_cache SET hit_count = hit_count + 1, updated_at = CURRENT_TIMESTAMP WHERE id = ?1",
                          {static_cast<long long>(id)});
            conn->execute(
                "INSERT INTO llm_usage_logs (provider, model, operation, prompt_tokens, completion_tokens, "
                "total_cost_usd, success, latency_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                {"openai", "gpt-4o-mini", "generate_sql:prompt_cache_hit", 0, 1, 0.0, 1, 0});
        }));
    }
    const double hit_ratio = median(cached) / median(bare);

    // A call past the cache with 10,000 of today's usage rows, against the bare exchange.
    kb.acquire()->execute("DELETE FROM llm_usage_logs");
    seed_today_usage(kb, 10000);
    LlmConfig uncached = config;
    uncached.enable_prompt_cache = false;
    constexpr int kCallRuns = 200;
    std::vector<double> full, single;
    for (int i = 0; i < kCallRuns; ++i) {
        full.push_back(time_ms([&] { run_llm_chat(state, uncached, &kb, question); }));
        LlmConfig one = uncached;
        one.model = "gpt-4o-mini";
        single.push_back(time_ms([&] { run_llm_chat_single(state, one, question); }));
    }
    const double overhead = median(full) - median(single);

    std::printf("cache hit %.3f ms, bare statements %.3f ms; call %.3f ms, exchange %.3f ms\n", median(cached),
                median(bare), median(full), median(single));
    std::printf("RESULT llm_cache_hit_ratio %.2f x\n", hit_ratio);
    std::printf("RESULT llm_call_overhead_ms %.2f ms\n", overhead);
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
