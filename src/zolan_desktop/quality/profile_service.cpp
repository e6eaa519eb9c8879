/*
 * Runs the sampling profiler against the active engine and keeps the result in the knowledge base,
 * or looks up a stored result. Both paths derive the signature from the schema text with the same
 * function, which ties a lookup to an earlier store. Profiling checks the engine and the knowledge
 * base first, then settles the limits and samples, and stores last.
 */
#include "quality/profile_service.hpp"

#include "app/app_state.hpp"
#include "common/error.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/quality_store.hpp"
#include "memory/workspace_docs_store.hpp"
#include "nl2sql/schema_signature.hpp"
#include "query_engine/engine.hpp"
#include "sessions/guardrails.hpp"

namespace varnoth::quality {
namespace {

// The sign is tested before the cast, since -1 would become 18446744073709551615 and act as no
// limit at all. Zero is let through.
uint64_t bound(const std::optional<std::int64_t>& value, const char* key, uint64_t fallback) {
    if (!value) return fallback;
    if (*value < 0)
        throw memory::RecordJsonError("invalid value: integer `" + std::to_string(*value) + "`, expected u64 for `" +
                                      key + "`");
    return static_cast<uint64_t>(*value);
}

}  // namespace

const memory::RecordSchema<ProfileOptionsArg>& ProfileOptionsArg::schema() {
    using R = ProfileOptionsArg;
    static const memory::RecordSchema<R> s("DataProfileOptions", memory::KeyStyle::snake_case,
                                           {{"max_tables", &R::max_tables},
                                            {"max_columns_per_table", &R::max_columns_per_table},
                                            {"sample_rows", &R::sample_rows}});
    return s;
}

ProfileOptionsArg ProfileOptionsArg::from_json(const Json& value) {
    ProfileOptionsArg arg = memory::record_from_json<ProfileOptionsArg>(value);
    arg.bounds();  // refuses a negative bound before the command runs
    return arg;
}

// The values must follow the member order of DataProfileOptions: all three have the same type, so
// a swap would still compile.
DataProfileOptions ProfileOptionsArg::bounds() const {
    DataProfileOptions defaults;
    return {bound(max_tables, "max_tables", defaults.max_tables),
            bound(max_columns_per_table, "max_columns_per_table", defaults.max_columns_per_table),
            bound(sample_rows, "sample_rows", defaults.sample_rows)};
}

std::string profile_data_source(const AppState& app, const std::string& schema_json,
                                const std::optional<ProfileOptionsArg>& options) {
    const std::string signature = varnoth::schema_signature(schema_json);
    EngineRef engine = app.active_engine->get();
    if (!engine) throw NotReady("No engine configured. Please configure a data source first.");
    // Checked before the first query, so a closed knowledge base wastes no engine work.
    KnowledgeBaseRef kb = app.require_knowledge_base();
    const DataProfileOptions bounds = options ? options->bounds() : DataProfileOptions();
    const uint64_t timeout_ms = query_guardrails().timeout_ms;
    // Captures by reference, so it may be called only while this function runs. The row limit goes
    // to the engine as well as into the statement's LIMIT.
    SampleVisit sample = [&](const std::string& sql, ColumnVisitor& visitor) {
        visit_with_timeout(engine, sql, bounds.sample_rows, timeout_ms, visitor);
    };
    // Names are quoted for the engine that runs the query, while the kind recorded in the profile
    // is read from the schema text.
    DataProfile profile = build_data_profile(sample, schema_json, signature, bounds, std::string(engine->engine_kind()));
    std::string payload = profile.to_stored_text();
    memory::store_data_profile(*kb, payload, signature);
    return payload;
}

std::optional<std::string> get_data_profile(const AppState& app, const std::string& schema_json) {
    const std::string signature = varnoth::schema_signature(schema_json);
    return memory::get_data_profile_for_signature(*app.require_knowledge_base(), signature);
}

}  // namespace varnoth::quality
