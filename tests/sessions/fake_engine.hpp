// A scriptable engine for the session tests: answers, errors, gates and a visible cancel.
#pragma once
#include "query_engine/engine.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

namespace varnoth::testing {

// The counters and the last SQL are mutable because the engine interface calls const methods. An
// empty handler selects the built-in answer: one row holding 1 under column x, or one table t with
// a BIGINT column id.
class FakeEngine final : public QueryEngine {
public:
    using QueryFn = std::function<QueryResult(std::string_view, const CancelToken&)>;
    using SchemaFn = std::function<SchemaInfo()>;

    explicit FakeEngine(std::string kind = "fake", QueryFn query = {}, SchemaFn schema = {})
        : kind_(std::move(kind)), query_(std::move(query)), schema_(std::move(schema)) {}

    QueryResult execute_query(std::string_view sql, const CancelToken& cancel) const override {
        ++queries;
        {
            // The lock covers only the copy and is released before the handler runs, so a handler
            // that blocks does not hold up last_sql() on another thread.
            std::lock_guard lock(mutex_);
            last_sql_ = std::string(sql);
        }
        if (query_) return query_(sql, cancel);
        return QueryResult::make({"x"}, {{Json(1)}});
    }
    SchemaInfo get_schema_info(std::string_view, std::string_view, const CancelToken&) const override {
        ++listings;
        if (schema_) return schema_();
        return SchemaInfo{{TableInfo{"t", {ColumnInfo{"id", "BIGINT", true, {}, {}}}}}, {}};
    }
    std::string_view engine_kind() const override { return kind_; }

    std::string last_sql() const {
        std::lock_guard lock(mutex_);
        return last_sql_;
    }

    mutable std::atomic<int> queries{0};
    mutable std::atomic<int> listings{0};

private:
    std::string kind_;
    QueryFn query_;
    SchemaFn schema_;
    mutable std::mutex mutex_;
    mutable std::string last_sql_;
};

// Blocks until the token is cancelled (or 20 s pass), then throws QueryCancelled.
inline QueryResult wait_until_cancelled(const CancelToken& cancel) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    // Registered before m is locked: the callback takes m itself, so one run on this thread inside
    // on_cancel would otherwise deadlock.
    auto registration = cancel.on_cancel([&] {
        std::lock_guard lock(m);
        done = true;
        cv.notify_all();
    });
    std::unique_lock lock(m);
    // The predicate is tested before sleeping, so a cancel that came first is not missed. Running
    // out of time leads to the same throw.
    cv.wait_for(lock, std::chrono::seconds(20), [&] { return done; });
    throw QueryCancelled();
}

// A latch a test opens once.
class Gate {
public:
    void open() {
        std::lock_guard lock(m_);
        open_ = true;
        cv_.notify_all();
    }
    void wait() {
        std::unique_lock lock(m_);
        // Once open_ is set it stays set, so a late wait() returns at once. After 20 s the wait
        // also returns, without telling the caller.
        cv_.wait_for(lock, std::chrono::seconds(20), [&] { return open_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

}  // namespace varnoth::testing
