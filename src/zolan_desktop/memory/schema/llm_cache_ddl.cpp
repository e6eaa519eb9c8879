// Statement keys: llm_usage_logs, llm_decomposition_cache, llm_prompt_cache,
// llm_conversation_context and their indexes.
#include "memory/schema/ddl.hpp"

namespace varnoth::ddl {

namespace {

// Cache identity lies in the UNIQUE constraints: the same goal_hash under a changed
// schema_signature is a new row, so a plan made for one schema is not overwritten by a plan for
// another. ttl_seconds is only stored data; a prompt row with the default 300 stays in the table
// after five minutes until a statement removes or replaces it, so readers have to judge its age.
// updated_at and hit_count do not move by themselves either. In llm_usage_logs success defaults to
// 1, so a failed call must write 0 explicitly or it counts as a success.
constexpr Statement kLlmCache[] = {
    {"llm_usage_logs", R"sql(CREATE TABLE IF NOT EXISTS llm_usage_logs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    provider TEXT NOT NULL,
    model TEXT NOT NULL,
    operation TEXT NOT NULL,
    prompt_tokens INTEGER NOT NULL DEFAULT 0,
    completion_tokens INTEGER NOT NULL DEFAULT 0,
    total_cost_usd REAL NOT NULL DEFAULT 0,
    success INTEGER NOT NULL DEFAULT 1,
    latency_ms INTEGER NOT NULL DEFAULT 0,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
))sql"},
    {"llm_decomposition_cache", R"sql(CREATE TABLE IF NOT EXISTS llm_decomposition_cache (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    goal_hash TEXT NOT NULL,
    schema_signature TEXT NOT NULL,
    plan_json TEXT NOT NULL,
    hit_count INTEGER NOT NULL DEFAULT 0,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    UNIQUE(goal_hash, schema_signature)
))sql"},
    {"idx_llm_usage_logs_created_at",
     "CREATE INDEX IF NOT EXISTS idx_llm_usage_logs_created_at ON llm_usage_logs(created_at)"},
    // Covers the day's spend sum that admits every model call, so it reads no table rows.
    {"idx_llm_usage_logs_created_at_cost",
     "CREATE INDEX IF NOT EXISTS idx_llm_usage_logs_created_at_cost ON llm_usage_logs(created_at, total_cost_usd)"},
    {"idx_llm_usage_logs_provider_model",
     "CREATE INDEX IF NOT EXISTS idx_llm_usage_logs_provider_model ON llm_usage_logs(provider, model)"},
    {"idx_llm_decomposition_cache_lookup",
     "CREATE INDEX IF NOT EXISTS idx_llm_decomposition_cache_lookup ON llm_decomposition_cache(goal_hash, schema_signature)"},

    {"llm_prompt_cache", R"sql(CREATE TABLE IF NOT EXISTS llm_prompt_cache (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    provider TEXT NOT NULL,
    model TEXT NOT NULL,
    operation TEXT NOT NULL,
    prompt_hash TEXT NOT NULL,
    response_text TEXT NOT NULL,
    ttl_seconds INTEGER NOT NULL DEFAULT 300,
    hit_count INTEGER NOT NULL DEFAULT 0,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    UNIQUE(provider, model, operation, prompt_hash)
))sql"},
    {"idx_llm_prompt_cache_lookup",
     "CREATE INDEX IF NOT EXISTS idx_llm_prompt_cache_lookup ON llm_prompt_cache(provider, model, operation, prompt_hash)"},

    {"llm_conversation_context", R"sql(CREATE TABLE IF NOT EXISTS llm_conversation_context (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    session_key TEXT NOT NULL,
    schema_signature TEXT NOT NULL,
    messages_json TEXT NOT NULL,
    message_count INTEGER NOT NULL DEFAULT 0,
    ttl_seconds INTEGER NOT NULL DEFAULT 1800,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    UNIQUE(session_key, schema_signature)
))sql"},
    {"idx_llm_conversation_context_lookup",
     "CREATE INDEX IF NOT EXISTS idx_llm_conversation_context_lookup ON llm_conversation_context(session_key, schema_signature)"},
};

}  // namespace

// The view stays valid for the life of the program because kLlmCache is static and constant. Index
// entries follow their tables, an order to keep when adding one. created_at values filled by
// CURRENT_TIMESTAMP are UTC text such as '2024-01-31 09:00:00', which sorts in time order, so a
// range on the leading created_at column of the usage indexes works as long as the bounds use the
// same format.
std::span<const Statement> llm_cache() { return kLlmCache; }

}  // namespace varnoth::ddl
