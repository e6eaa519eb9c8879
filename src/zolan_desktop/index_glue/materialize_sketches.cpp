/*
 * Samples the tables behind catalogued datasets and stores two summaries per column, an HLL sketch
 * and a Count-Min frequency record, both filled by the same scan. rebuild_workspace_sketches takes
 * the knowledge base and engine, reads the schema once and supplies a resolver from dataset to
 * table; materialize_workspace_sketches walks the catalog with it. Columns whose two stored hashes
 * still match are skipped, and the rest of a table share one query. A failed scan costs one
 * dataset, but a cancel or a storage error ends the run and leaves earlier datasets stored.
 */
#include "index_glue/materialize_sketches.hpp"

#include "app/app_state.hpp"
#include "common/log.hpp"
#include "common/time.hpp"
#include "index_glue/sketch_storage.hpp"
#include "memory/catalog_store.hpp"
#include "memory/column_sketch_store.hpp"
#include "memory/knowledge_base.hpp"
#include "query_engine/engine.hpp"
#include "sessions/guardrails.hpp"
#include "sessions/schema_read.hpp"
#include "zolan_index/fst_index/identifier_index.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <mutex>

namespace varnoth {

namespace {

constexpr const char* kSketchTarget = "zolan_desktop_lib::index_glue::materialize_sketches";
constexpr std::int64_t kCatalogLimit = 2000;

// A column due for sampling, with its two source hashes worked out before the scan. The same
// hashes are stored with the results, so the next run can compare against them.
struct StaleColumn {
    ColumnInfo column;
    zolan_index::Hash hll_hash;
    zolan_index::Hash count_min_hash;
};

bool matches(const std::map<std::string, memory::SketchHash>& stored, const std::string& column,
             const zolan_index::Hash& hash) {
    const auto it = stored.find(column);
    return it != stored.end() && it->second == hash.bytes;
}

// The sampled column an observation stands for: its exact name, or else the column requested at
// its position when only the letter case differs (engines that fold result names).
const StaleColumn* sampled_column(const std::vector<StaleColumn>& stale, const std::string& name, std::size_t i) {
    for (const auto& s : stale)
        if (s.column.name == name) return &s;
    namespace fi = zolan_index::fst_index;
    // If OrderId was requested first, a result column ORDERID at index 0 matches it. Exact names
    // are tried first over the whole list, so columns that differ only in case are not mixed up
    // when the engine keeps their names.
    if (i < stale.size() && fi::fold(stale[i].column.name) == fi::fold(name)) return &stale[i];
    return nullptr;
}

// Turns the observations of one scan into stored records, written under the requested column names
// and with one shared timestamp. Both lists are completed before the first write.
void store_dataset(const KnowledgeBase& kb, const std::string& workspace_id, const std::string& dataset_id,
                   const std::vector<StaleColumn>& stale, std::vector<ColumnObservation> observations,
                   SketchMaterializationReport& report) {
    const std::int64_t now = time::now_unix_ms();
    std::vector<StoredColumnSketch> sketches;
    std::vector<StoredColumnFreq> freqs;
    for (std::size_t i = 0; i < observations.size(); ++i) {
        ColumnObservation& obs = observations[i];
        const StaleColumn* s = sampled_column(stale, obs.sketch.column, i);
        // A result column that stands for no requested one is dropped, as there is no source hash
        // to store with it.
        if (!s) continue;
        // The requested name and type replace those from the result: the scan finds no type for a
        // name the engine has folded, and the freshness check looks hashes up by the requested
        // name.
        obs.sketch.column = obs.freq.column = s->column.name;
        obs.sketch.data_type = obs.freq.data_type = s->column.data_type;
        sketches.push_back({workspace_id, dataset_id, s->column.name, s->column.data_type, std::string(kHllKind),
                            std::move(obs.sketch), s->hll_hash.bytes, now});
        freqs.push_back({workspace_id, dataset_id, s->column.name, s->column.data_type, std::move(obs.freq),
                         s->count_min_hash.bytes, now});
    }
    report.columns_scanned += sketches.size();
    upsert_column_sketches(kb, sketches);
    upsert_column_freqs(kb, freqs);
    // Each column gives one sketch and one frequency record, so 5 stored columns add 10.
    report.sketches_persisted += 2 * sketches.size();
}

void materialize_dataset(const KnowledgeBase& kb, const std::string& workspace_id,
                         const memory::CatalogDatasetRow& dataset, const TableTarget& target,
                         const SketchRunOptions& options, SketchMaterializationReport& report) {
    std::map<std::string, memory::SketchHash> hll, count_min;
    // Under force both maps stay empty, so no column can match and all but the binary-like ones
    // are sampled again.
    if (!options.force) {
        hll = memory::current_sketch_hashes_for_dataset(kb, workspace_id, dataset.dataset_id, kHllKind);
        count_min = memory::current_sketch_hashes_for_dataset(kb, workspace_id, dataset.dataset_id, kCountMinKind);
    }
    std::vector<StaleColumn> stale;
    for (const auto& column : target.columns) {
        // Left out before hashing, so binary-like columns count neither as scanned nor as already
        // fresh.
        if (classify_data_type(column.data_type)) continue;
        // The hashes cover the table reference, column name, type and sample limit, not the
        // table's rows. New rows alone therefore do not make a column stale; force is what
        // resamples it.
        StaleColumn s{column, sketch_source_hash(kHllKind, target.table_ref, column, options.sample_limit),
                      sketch_source_hash(kCountMinKind, target.table_ref, column, options.sample_limit)};
        // Both kinds must match because one scan fills both: a column with a current HLL hash but
        // no Count-Min hash is sampled again for the two.
        if (matches(hll, column.name, s.hll_hash) && matches(count_min, column.name, s.count_min_hash)) {
            ++report.columns_already_fresh;
            continue;
        }
        stale.push_back(std::move(s));
    }
    // This return is needed: with an empty column list build_sample_sql would select *, which
    // brings back the columns just left out.
    if (stale.empty()) return;

    std::vector<ColumnInfo> columns;
    for (const auto& s : stale) columns.push_back(s.column);
    std::vector<ColumnObservation> observations;
    try {
        observations = scan_columns_full(target, columns, options.sample_limit, options.timeout_ms, options.cancel);
    } catch (const ScanFailed& e) {
        log::warn(kSketchTarget, std::string("column-sketch scan failed; skipping dataset error=") + e.what() +
                               " dataset=" + dataset.dataset_id + " table=" + target.table_ref);
        ++report.scan_failures;
        return;
    }
    store_dataset(kb, workspace_id, dataset.dataset_id, stale, std::move(observations), report);
}

std::uint64_t elapsed_since(std::chrono::steady_clock::time_point start) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // Clamped at zero because a negative count would wrap to a huge unsigned number.
    return static_cast<std::uint64_t>(std::max<std::int64_t>(ms.count(), 0));
}

}  // namespace

Json SketchMaterializationReport::to_json() const {
    Json out = Json::object();
    out["workspace_id"] = workspace_id;
    out["datasets_seen"] = datasets_seen;
    out["datasets_skipped"] = datasets_skipped;
    out["columns_scanned"] = columns_scanned;
    out["columns_already_fresh"] = columns_already_fresh;
    out["sketches_persisted"] = sketches_persisted;
    out["scan_failures"] = scan_failures;
    out["elapsed_ms"] = elapsed_ms;
    return out;
}

SketchMaterializationReport materialize_workspace_sketches(const KnowledgeBase& kb, const std::string& workspace_id,
                                                           const SketchRunOptions& options,
                                                           const TableResolver& resolver) {
    const auto start = std::chrono::steady_clock::now();
    SketchMaterializationReport report;
    report.workspace_id = workspace_id;
    const auto datasets = memory::list_catalog_datasets(kb, std::nullopt, kCatalogLimit);
    report.datasets_seen = datasets.size();
    for (const auto& dataset : datasets) {
        // Checked for each dataset, so a cancel also takes effect while datasets are skipped or
        // fresh and no query is running.
        options.cancel.throw_if_cancelled();
        const std::optional<TableTarget> target = resolver(dataset);
        // A dataset without a usable table counts as skipped, which is kept apart from
        // scan_failures.
        if (!target) {
            ++report.datasets_skipped;
            continue;
        }
        materialize_dataset(kb, workspace_id, dataset, *target, options, report);
    }
    report.elapsed_ms = elapsed_since(start);
    log::info(kSketchTarget, "workspace sketch materialization complete workspace_id=" + workspace_id +
                           " datasets=" + std::to_string(report.datasets_seen) +
                           " datasets_skipped=" + std::to_string(report.datasets_skipped) +
                           " columns_scanned=" + std::to_string(report.columns_scanned) +
                           " columns_already_fresh=" + std::to_string(report.columns_already_fresh) +
                           " sketches_persisted=" + std::to_string(report.sketches_persisted) +
                           " scan_failures=" + std::to_string(report.scan_failures) +
                           " elapsed_ms=" + std::to_string(report.elapsed_ms));
    return report;
}

SketchMaterializationReport rebuild_workspace_sketches(const AppState& app, const std::string& workspace_id,
                                                       std::optional<std::uint64_t> sample_limit,
                                                       std::optional<bool> force) {
    // Two rebuilds never overlap; neither holds a slot of the application state meanwhile.
    static std::mutex one_rebuild;
    // Both handles are taken before waiting for the lock, so a rebuild that had to wait still uses
    // the engine that was active when it was called.
    const KnowledgeBaseRef kb = app.require_knowledge_base();
    const EngineRef engine = app.active_engine->get();
    if (!engine) throw NotReady("No active engine \u2014 connect a source first");
    std::lock_guard lock(one_rebuild);

    SchemaInfo schema;
    try {
        schema = read_schema_within_deadline(*engine);
    } catch (const std::exception& e) {
        throw Error(std::string("get_schema_info failed: ") + e.what());
    }
    // The pointers lead into schema.tables, so schema must stay unchanged and alive for as long as
    // the resolver is used. If two tables share a name, the last one listed wins.
    std::map<std::string, const TableInfo*> tables;
    for (const auto& table : schema.tables) tables[table.name] = &table;
    const sql::Dialect dialect = sql::dialect_for_engine_kind(engine->engine_kind());
    const TableResolver resolver = [&](const memory::CatalogDatasetRow& dataset) -> std::optional<TableTarget> {
        // The names must be equal byte for byte: a dataset named Orders does not resolve to a
        // table named orders and is skipped.
        const auto it = tables.find(dataset.name);
        if (it == tables.end()) return std::nullopt;
        // A name that cannot be quoted is turned into a skip here; left uncaught, it would end the
        // run for the remaining datasets too.
        try {
            return TableTarget{sql::quote_identifier(dialect, it->second->name), dialect, it->second->columns, engine};
        } catch (const InvalidInput& e) {
            log::warn(kSketchTarget, std::string("table name cannot be quoted; skipping dataset error=") + e.what() +
                                   " dataset=" + dataset.dataset_id);
            return std::nullopt;
        }
    };
    SketchRunOptions options;
    options.sample_limit = sample_limit.value_or(kDefaultSampleLimit);
    options.force = force.value_or(false);
    options.timeout_ms = query_guardrails().timeout_ms;
    return materialize_workspace_sketches(*kb, workspace_id, options, resolver);
}

// Needs a knowledge base but no active engine, so stored sketches can be counted while no source
// is connected.
Json workspace_sketches_health(const AppState& app, const std::string& workspace_id) {
    const KnowledgeBaseRef kb = app.require_knowledge_base();
    Json out = Json::object();
    out["workspace_id"] = workspace_id;
    out["sketch_count"] = memory::count_workspace_sketches(*kb, workspace_id);
    return out;
}

}  // namespace varnoth
