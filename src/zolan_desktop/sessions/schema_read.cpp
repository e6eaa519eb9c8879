#include "sessions/schema_read.hpp"

#include "common/error.hpp"
#include "query_engine/engine.hpp"
#include "query_engine/kinds.hpp"
#include "sessions/deadline_timer.hpp"

#include <atomic>
#include <string>

namespace varnoth {

namespace {

std::atomic<int64_t> g_timeout_ms{kSchemaReadTimeout.count()};

std::string_view engine_label(std::string_view kind) {
    if (kind == kinds::kPostgreSQL) return "PostgreSQL";
    if (kind == kinds::kRedshift) return "Redshift";
    if (kind == kinds::kTrino) return "Trino";
    if (kind == kinds::kBigQuery) return "BigQuery";
    if (kind == kinds::kMongoDB) return "MongoDB";
    return kind;
}

std::string duration_text(std::chrono::milliseconds d) {
    if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
    return std::to_string(d.count()) + " ms";
}

}  // namespace

std::chrono::milliseconds schema_read_timeout() { return std::chrono::milliseconds(g_timeout_ms.load()); }

void set_schema_read_timeout(std::chrono::milliseconds timeout) { g_timeout_ms.store(timeout.count()); }

SchemaInfo read_schema_within_deadline(const QueryEngine& engine) {
    return read_schema_within_deadline(engine, schema_read_timeout());
}

SchemaInfo read_schema_within_deadline(const QueryEngine& engine, std::chrono::milliseconds timeout) {
    CancelToken cancel;
    std::atomic<bool> timed_out{false};
    try {
        auto deadline = DeadlineTimer::at(DeadlineTimer::Clock::now() + timeout, [cancel, &timed_out] {
            timed_out = true;
            cancel.cancel();
        });
        return engine.get_schema_info("", "", cancel);
    } catch (const std::exception&) {
        // An engine may answer its cancel with its own error rather than QueryCancelled.
        if (!timed_out) throw;
    }
    throw Error("Timed out after " + duration_text(timeout) + " reading the " +
                std::string(engine_label(engine.engine_kind())) + " schema");
}

}  // namespace varnoth
