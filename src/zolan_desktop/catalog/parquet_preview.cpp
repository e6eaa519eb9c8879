/*
 * Turns a published asset's id into a bounded Parquet read: the catalog row supplies the path and
 * the format, both are checked, and the query engine's reader fetches the rows.
 */
#include "catalog/parquet_preview.hpp"

#include "common/ascii_case.hpp"
#include "common/error.hpp"
#include "common/unicode_text.hpp"
#include "memory/catalog_store.hpp"
#include "query_engine/embedded/parquet_peek.hpp"

#include <algorithm>

namespace varnoth::catalog {

namespace {

using text::ascii_lower;

}  // namespace

QueryResult peek_published_parquet_asset(const KnowledgeBase& kb, const std::string& asset_id,
                                         std::optional<std::uint64_t> row_limit) {
    const auto asset = memory::get_published_asset(kb, asset_id);
    if (!asset) throw InvalidInput("Unknown published asset: " + asset_id);
    const std::string format = ascii_lower(asset->table_format.value_or(""));
    std::string path(text::trim(asset->sink_uri));
    if (path.starts_with("file://")) path.erase(0, 7);
    // Either sign is enough: a folder "/data/sales" passes with the table format "PARQUET", and
    // "/data/x.Parquet" passes with no format, since both are compared in lower case.
    if (!ascii_lower(path).ends_with(".parquet") && format != "parquet")
        throw InvalidInput(
            "peek_published_parquet_asset only supports Parquet files today; Iceberg/Delta open-table readers are "
            "tracked for a later Phase 2 slice.");
    // A limit of 0 becomes 1 and one of 50000 becomes 10000.
    const std::uint64_t limit = std::clamp<std::uint64_t>(row_limit.value_or(500), 1, 10000);
    return read_parquet_path_limited(path, limit);
}

}  // namespace varnoth::catalog
