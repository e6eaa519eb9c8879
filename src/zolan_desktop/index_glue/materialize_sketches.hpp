// Building and refreshing one workspace's column sketches: for each catalogued dataset that is a
// table of the engine, the stale, non-binary columns are sampled with one query and both sketch
// kinds are written, one transaction per kind.
#pragma once
#include "common/json.hpp"
#include "index_glue/column_scanner.hpp"
#include "query_engine/cancel_token.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace varnoth {

class KnowledgeBase;
struct AppState;
namespace memory {
struct CatalogDatasetRow;
}

inline constexpr std::uint64_t kDefaultSampleLimit = 100000;

struct SketchMaterializationReport {
    std::string workspace_id;
    std::uint64_t datasets_seen = 0;
    std::uint64_t datasets_skipped = 0;      // no engine table of that name
    std::uint64_t columns_scanned = 0;       // columns whose sketches were stored
    std::uint64_t columns_already_fresh = 0;
    std::uint64_t sketches_persisted = 0;    // 2 per stored column, once both kinds committed
    std::uint64_t scan_failures = 0;         // datasets whose sample query failed or timed out
    std::uint64_t elapsed_ms = 0;

    Json to_json() const;
};

struct SketchRunOptions {
    std::uint64_t sample_limit = kDefaultSampleLimit;
    bool force = false;
    std::uint64_t timeout_ms = 30000;  // per sample query; a time-out is a scan failure
    CancelToken cancel;                // stops the run with QueryCancelled
};

using TableResolver = std::function<std::optional<TableTarget>(const memory::CatalogDatasetRow&)>;

// A failed sample query skips its dataset; a failed catalog listing, hash read or write ends
// the run with that error (rows of earlier datasets stay).
SketchMaterializationReport materialize_workspace_sketches(const KnowledgeBase& kb, const std::string& workspace_id,
                                                           const SketchRunOptions& options,
                                                           const TableResolver& resolver);

// The command's run on the active engine: its schema resolves dataset names to tables (a later
// table of the same name wins). The slots are only copied; one rebuild runs at a time.
SketchMaterializationReport rebuild_workspace_sketches(const AppState& app, const std::string& workspace_id,
                                                       std::optional<std::uint64_t> sample_limit,
                                                       std::optional<bool> force);

// {"workspace_id", "sketch_count"}: rows of both kinds.
Json workspace_sketches_health(const AppState& app, const std::string& workspace_id);

}  // namespace varnoth
