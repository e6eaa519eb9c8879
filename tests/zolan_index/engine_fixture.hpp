// Shared by the tests of commands over the catalog and the active engine (completion, sketch
// rebuilds): catalogued datasets, an engine wrapper that records what reaches the engine, and
// the stored sketches of one dataset by column.
#pragma once
#include "index_glue/sketch_storage.hpp"
#include "memory/catalog_store.hpp"
#include "query_engine/engine.hpp"
#include "support/kb_command_test.hpp"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace varnoth::testing {

// Wraps an engine and forwards each call, keeping the text of queries in the order they arrive.
// Schema lookups are passed on without being recorded, so the list holds only statements that read
// data.
class CountingEngine final : public QueryEngine {
public:
    explicit CountingEngine(std::shared_ptr<QueryEngine> inner) : inner_(std::move(inner)) {}

    QueryResult execute_query(std::string_view sql, const CancelToken& cancel) const override {
        // Recording comes before the call, so a statement is kept even when the inner engine
        // throws.
        record(sql);
        return inner_->execute_query(sql, cancel);
    }
    QueryResult execute_query_limited(std::string_view sql, uint64_t max_rows, const CancelToken& cancel) const override {
        // The row limit is not part of the record; only the SQL text can be compared.
        record(sql);
        return inner_->execute_query_limited(sql, max_rows, cancel);
    }
    SchemaInfo get_schema_info(std::string_view c, std::string_view s, const CancelToken& cancel) const override {
        return inner_->get_schema_info(c, s, cancel);
    }
    std::string_view engine_kind() const override { return inner_->engine_kind(); }

    // Returns a copy made under the lock, so queries that arrive later do not change what the test
    // is looking at.
    std::vector<std::string> statements() const {
        std::lock_guard lock(mutex_);
        return statements_;
    }
    void clear() const {
        std::lock_guard lock(mutex_);
        statements_.clear();
    }

private:
    // The query methods are const in the interface, so this one is too, and the mutex and list are
    // mutable. The text is copied because a string_view does not keep its buffer alive.
    void record(std::string_view sql) const {
        std::lock_guard lock(mutex_);
        statements_.emplace_back(sql);
    }
    std::shared_ptr<QueryEngine> inner_;
    mutable std::mutex mutex_;
    mutable std::vector<std::string> statements_;
};

class CatalogEngineTest : public KbCommandTest {
protected:
    // The engine is cleared first because it is reached through runtime_, which the base teardown
    // may take apart.
    void TearDown() override {
        runtime_->app->active_engine->set(nullptr);
        KbCommandTest::TearDown();
    }
    // Only id, name and layer are set. The name need not be unique: two ids may share one, as the
    // completion test does.
    void dataset(const std::string& id, const std::string& name) {
        memory::CatalogDatasetInput in;
        in.dataset_id = id;
        in.name = name;
        in.layer = "bronze";
        memory::upsert_catalog_dataset(*kb_, in);
    }
};

class SketchTest : public CatalogEngineTest {
protected:
    // Installs the wrapped engine and returns the same object, so a test can read the statements
    // that the command sent through the application.
    std::shared_ptr<CountingEngine> use(std::shared_ptr<QueryEngine> engine) {
        auto counting = std::make_shared<CountingEngine>(std::move(engine));
        runtime_->app->active_engine->set(counting);
        return counting;
    }
    static Json rebuild(Json args) {
        // The default is filled in only when absent, so rebuild({}) means workspace "w" and a test
        // can still name another.
        if (!args.contains("workspaceId")) args["workspaceId"] = "w";
        return ok("rebuild_workspace_sketches", args);
    }
    // The stored summaries of a dataset by column: the distinct-count one, then the frequency one.
    std::map<std::string, std::pair<Json, Json>> stored(const std::string& dataset_id,
                                                        const std::string& workspace = "w") const {
        // Indexing creates a missing entry, so a column with just one kind of sketch keeps a null
        // value in the other half, and a column with neither has no entry.
        std::map<std::string, std::pair<Json, Json>> out;
        for (const auto& s : list_column_sketches_for_dataset(*kb_, workspace, dataset_id))
            out[s.column_name].first = s.sketch.summary().to_json();
        for (const auto& f : list_column_freqs_for_dataset(*kb_, workspace, dataset_id))
            out[f.column_name].second = f.sketch.summary().to_json();
        return out;
    }
};

// A report's counts without the workspace id and the elapsed time.
inline std::string counts(const Json& report) {
    // Works on a copy, as the report is const. The elapsed time differs from run to run and would
    // break an exact comparison.
    Json c = report;
    c.erase("workspace_id");
    c.erase("elapsed_ms");
    return c.dump();
}

// The expected text for counts(); both sides are dumped, so a missing or extra key fails as well
// as a wrong number. A scanned column yields two sketches: one dataset with two new columns is (1,
// 0, 2, 0, 4, 0).
inline std::string report_counts(std::uint64_t seen, std::uint64_t skipped, std::uint64_t scanned, std::uint64_t fresh,
                                 std::uint64_t persisted, std::uint64_t failures) {
    Json c = Json::object();
    c["datasets_seen"] = seen;
    c["datasets_skipped"] = skipped;
    c["columns_scanned"] = scanned;
    c["columns_already_fresh"] = fresh;
    c["sketches_persisted"] = persisted;
    c["scan_failures"] = failures;
    return c.dump();
}

}  // namespace varnoth::testing
