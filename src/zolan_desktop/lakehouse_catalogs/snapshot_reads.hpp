// Bounded reads of one snapshot of an open table, from the local disk or a bucket: the data files
// of the snapshot are read in order, each with the row limit, until the limit is met, and joined
// into one result whose columns the first file fixes.
#pragma once
#include "common/error.hpp"
#include "common/peer_follow.hpp"
#include "query_engine/records.hpp"
#include "query_engine/storage/object_store.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth::lakehouse_catalogs {

// Two data files of one snapshot whose columns differ (names, count or order).
class SnapshotSchemaMismatch : public Error {
public:
    using Error::Error;
};

// Reads one data file's first rows: at most `limit`, while their texts add up to at most `max_bytes`.
using ReadDataFile = std::function<QueryResult(const std::string& file, uint64_t limit, uint64_t max_bytes)>;

// Reads `files` in order with `limit` capped to 1..100,000 until that many rows are held, each file
// with the rows and the bytes of row text still left of the limit and of kParquetPeekMaxBytes, so a
// snapshot of many files holds no more than one file may. Throws
// SnapshotSchemaMismatch "{table_kind} merge requires matching schemas; expected [\"a\"] got [\"b\"]".
QueryResult merge_snapshot_files(const std::vector<std::string>& files, const ReadDataFile& read, uint64_t limit,
                                 std::string_view table_kind);

// True for an absent or empty id and for exactly "latest".
bool is_latest_snapshot(const std::optional<std::string>& snapshot_id);

// Each read below follows the table's files (its log or manifests, then its data files) under
// `follow` as a whole: past the deadline, the count of files or their bytes it stops with the
// FollowStopped text (kind object store on the bucket roads).

// A local Delta table. A data file named by an absolute path or a URI, one leaving the table, or
// one missing on disk fails the read naming it.
QueryResult read_delta_snapshot_limited(const std::filesystem::path& table_root,
                                        const std::optional<std::string>& snapshot_id, uint64_t limit,
                                        const FollowLimits& follow = table_replay_limits());

// A Delta table at `sink_uri` in the store's bucket. Throws storage::LakehouseIoError.
QueryResult read_delta_snapshot_limited_cloud(const storage::ObjectStoreHandle& store, std::string_view sink_uri,
                                              const std::optional<std::string>& snapshot_id, uint64_t limit,
                                              const FollowLimits& follow = table_replay_limits());

// An Iceberg table whose metadata JSON is at `metadata_uri` in the store's bucket. Manifests are
// fetched only until the data files chosen hold `limit` records. Throws storage::LakehouseIoError.
QueryResult read_iceberg_snapshot_limited_cloud(const storage::ObjectStoreHandle& store, std::string_view metadata_uri,
                                                const std::optional<std::string>& snapshot_id, uint64_t limit,
                                                const FollowLimits& follow = table_replay_limits());

}  // namespace varnoth::lakehouse_catalogs
