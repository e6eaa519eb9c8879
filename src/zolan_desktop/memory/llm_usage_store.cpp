/*
 * Records model calls in a log table, sums that log over rolling windows, and keeps a prompt cache
 * with a lifetime per row. Statistics are computed from the log at read time, so a call counts as
 * soon as its row is in and drops out once created_at falls behind the window. The cache is
 * independent of the log: a hit adds no usage row, and storing an answer restarts the clock that
 * lookups test.
 */
#include "memory/llm_usage_store.hpp"

#include "memory/knowledge_base.hpp"

namespace varnoth::memory {
namespace {

// The period's lower bound is one of three fixed expressions: the period text never reaches SQL.
std::pair<std::string, const char*> period_bound(const std::string& period) {
    // The first element is the name reported back, so an unknown period such as "year" is answered
    // with seven days of data labelled "week" and not with the text that was asked for.
    if (period == "today") return {"today", "datetime('now', '-1 day')"};
    if (period == "month") return {"month", "datetime('now', '-30 day')"};
    return {"week", "datetime('now', '-7 day')"};
}

// Shared by the totals and the per-model query so both define the figures alike. SUM and AVG give
// NULL over no rows, hence the COALESCE. The aliases are the names the readers look up, and the
// per-model ORDER BY uses one too.
constexpr const char* kSums =
    "COALESCE(SUM(prompt_tokens), 0) AS prompt_tokens, COALESCE(SUM(completion_tokens), 0) AS completion_tokens, "
    "COALESCE(SUM(total_cost_usd), 0.0) AS estimated_cost_usd, COALESCE(AVG(latency_ms), 0.0) AS avg_latency_ms";

}  // namespace

void log_llm_usage(const KnowledgeBase& kb, const LlmUsageRow& row) {
    auto conn = kb.acquire();
    // created_at is not among the columns written, so the table supplies the time that the period
    // filters compare with.
    conn->execute(
        "INSERT INTO llm_usage_logs (provider, model, operation, prompt_tokens, completion_tokens, total_cost_usd, "
        "success, latency_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        {row.provider, row.model, row.operation, static_cast<long long>(row.prompt_tokens),
         static_cast<long long>(row.completion_tokens), row.total_cost_usd, row.success ? 1 : 0,
         static_cast<long long>(row.latency_ms)});
}

LlmUsageStats get_llm_usage_stats(const KnowledgeBase& kb, const std::string& period) {
    const auto [reported, bound] = period_bound(period);
    LlmUsageStats stats;
    stats.period = reported;
    auto conn = kb.acquire();
    {
        auto totals = conn->query(
            std::string("SELECT COALESCE(COUNT(*), 0) AS total_calls, "
                        "COALESCE(SUM(CASE WHEN success = 1 THEN 1 ELSE 0 END), 0) AS successful_calls, "
                        "COALESCE(SUM(CASE WHEN success = 0 THEN 1 ELSE 0 END), 0) AS failed_calls, ") +
            kSums + " FROM llm_usage_logs WHERE created_at >= " + bound);
        // An aggregate without GROUP BY yields exactly one row even when the window is empty, so
        // the result of next() needs no check.
        totals.next();
        stats.total_calls = totals.int64("total_calls");
        stats.successful_calls = totals.int64("successful_calls");
        stats.failed_calls = totals.int64("failed_calls");
        stats.prompt_tokens = totals.int64("prompt_tokens");
        stats.completion_tokens = totals.int64("completion_tokens");
        stats.estimated_cost_usd = totals.real("estimated_cost_usd");
        stats.avg_latency_ms = totals.real("avg_latency_ms");
    }
    {
        // With GROUP BY an empty window gives no rows, so by_model stays empty while the totals
        // read zero. Models are listed by cost, and those of equal cost, such as free ones, by
        // number of calls.
        auto rows = conn->query(std::string("SELECT provider, model, COUNT(*) AS calls, ") + kSums +
                                " FROM llm_usage_logs WHERE created_at >= " + bound +
                                " GROUP BY provider, model ORDER BY estimated_cost_usd DESC, calls DESC");
        stats.by_model = read_records<LlmUsageByModel>(rows);
    }
    // This figure ignores the period: it adds up the hit counts of the plans now in the cache,
    // whenever the hits happened.
    stats.decomposition_cache_hits_total =
        conn->query_int("SELECT COALESCE(SUM(hit_count), 0) AS decomposition_cache_hits_total "
                        "FROM llm_decomposition_cache")
            .value_or(0);
    return stats;
}

double get_llm_spend_today(const KnowledgeBase& kb) {
    auto conn = kb.acquire();
    auto rows = conn->query(
        "SELECT COALESCE(SUM(total_cost_usd), 0.0) AS estimated_cost_usd FROM llm_usage_logs "
        "WHERE created_at >= datetime('now', '-1 day')");
    rows.next();
    return rows.real("estimated_cost_usd");
}

std::optional<LlmPromptCacheRow> take_prompt_cache_hit(const KnowledgeBase& kb, const PromptCacheKey& key) {
    auto conn = kb.acquire();
    std::optional<LlmPromptCacheRow> row;
    {
        // The lifetime runs from created_at and the comparison is strict: a row stored at 10:00:00
        // with a ttl of 60 is still served at 10:00:59 and no longer at 10:01:00. An expired row
        // is passed over, not deleted.
        auto rows = conn->query(
            "SELECT id, response_text, hit_count FROM llm_prompt_cache WHERE provider = ?1 AND model = ?2 "
            "AND operation = ?3 AND prompt_hash = ?4 "
            "AND datetime(created_at, '+' || ttl_seconds || ' seconds') > datetime('now') LIMIT 1",
            {key.provider, key.model, key.operation, key.prompt_hash});
        if (!rows.next()) return std::nullopt;
        row = read_record<LlmPromptCacheRow>(rows);
    }
    // The row was read before this update, so the caller gets the count without the present hit: a
    // first hit returns 0 if the count started there.
    conn->execute("UPDATE llm_prompt_cache SET hit_count = hit_count + 1, updated_at = CURRENT_TIMESTAMP WHERE id = ?1",
                  {static_cast<long long>(row->id)});
    return row;
}

void store_prompt_cache(const KnowledgeBase& kb, const PromptCacheKey& key, const std::string& response_text,
                        std::int64_t ttl_seconds) {
    auto conn = kb.acquire();
    // The conflict target needs a unique index over the four key columns. Resetting created_at is
    // what revives an expired entry; with the old time kept, the fresh answer could be stored and
    // still never be found.
    conn->execute(
        "INSERT INTO llm_prompt_cache (provider, model, operation, prompt_hash, response_text, ttl_seconds) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(provider, model, operation, prompt_hash) DO UPDATE SET "
        "response_text = excluded.response_text, ttl_seconds = excluded.ttl_seconds, "
        "created_at = CURRENT_TIMESTAMP, updated_at = CURRENT_TIMESTAMP",
        {key.provider, key.model, key.operation, key.prompt_hash, response_text, static_cast<long long>(ttl_seconds)});
}

}  // namespace varnoth::memory
