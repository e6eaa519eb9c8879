// The first rows of one Parquet object in a bucket. The object is downloaded under a byte cap
// into a private folder and read there like a local file (the embedded engine cannot read from
// our object stores directly), so a read costs the whole object, not only the rows shown.
#pragma once
#include "query_engine/embedded/parquet_peek.hpp"
#include "query_engine/records.hpp"
#include "query_engine/storage/object_store.hpp"

#include <cstdint>
#include <string_view>

namespace varnoth::lakehouse {

inline constexpr uint64_t kParquetObjectCap = 268435456;

// At most the clamped row limit (1 to 100,000) of rows. `scheme` and `bucket` name the store's
// bucket; the store must be bound to it. Throws storage::LakehouseIoError: invalid URI when
// "{scheme}://{bucket}/" is not a bucket URL; object store for a missing, oversized or unreadable
// object, or one whose name does not end in ".parquet", with the reader's own text; invalid URI
// also for an object path with "." or ".." segments. A read that is part of `within` (a table's
// snapshot) ends by its deadline, with its stop's text.
QueryResult read_parquet_object_limited(const storage::ObjectStoreHandle& store, std::string_view scheme,
                                        std::string_view bucket, std::string_view object_path, uint64_t limit,
                                        uint64_t byte_cap = kParquetObjectCap,
                                        uint64_t max_row_bytes = kParquetPeekMaxBytes,
                                        const PeerFollow* within = nullptr);

}  // namespace varnoth::lakehouse
