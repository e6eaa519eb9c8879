// The first rows of a published asset whose data is a local Parquet file or folder.
#pragma once
#include "query_engine/records.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace varnoth {

class KnowledgeBase;

namespace catalog {

// Resolves the asset's sink URI to a local path (trimmed, "file://" removed), requires a
// ".parquet" path or the table format "parquet", and reads at most `row_limit` rows (500 when
// absent, bounded to 1..10000). No slot or connection is held during the read.
QueryResult peek_published_parquet_asset(const KnowledgeBase& kb, const std::string& asset_id,
                                         std::optional<std::uint64_t> row_limit);

}  // namespace catalog
}  // namespace varnoth
