// Delta and Iceberg tables in S3 or Google Cloud Storage, read through a handle bound to the
// table's bucket. No object is read whole without a byte cap: the size the store reports is
// checked first, and the read itself stops past the cap, so an object that grew after the size
// check (or a store that misreports sizes) cannot exceed it.
//
// Failures are storage::LakehouseIoError (kinds invalid URI, object store, parse); the text of a
// failed fetch is its context ("head {key}", "get {key}", "read body") with the client's reason kept as the
// nested cause.
#pragma once
#include "query_engine/lakehouse/delta_log.hpp"
#include "query_engine/lakehouse/delta_log_listing.hpp"
#include "query_engine/lakehouse/open_table_records.hpp"
#include "query_engine/storage/object_store.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth::lakehouse {

inline constexpr uint64_t kDeltaListingCommitCap = 4194304;   // each commit, when listing snapshots
inline constexpr uint64_t kDeltaReplayCommitCap = 8388608;    // each commit, when replaying
inline constexpr uint64_t kDeltaCheckpointPartCap = 134217728;  // each checkpoint part

// The whole object, at most `cap` bytes, with the messages open-table callers report (the bucket
// engine's storage::get_bytes_limited words them for its own users; a name of its own keeps calls
// unambiguous). Throws Error: "head {key}", "object {key} too large ({n} bytes); max {cap}" (also
// when the body runs past the cap whatever the size said), "get {key}", "read body" (the answer
// came but its body broke off). Its requests end by `within`'s deadline when it is given
// (FollowStopped).
std::string fetch_bytes_limited(const storage::ObjectStore& store, std::string_view key, uint64_t cap,
                                const PeerFollow* within = nullptr);

// The same for one file of a replay: none is fetched past the follow's deadline, nor goes on past
// it, and each counts against its bounds (FollowStopped).
std::string fetch_bytes_followed(const storage::ObjectStore& store, std::string_view key, uint64_t cap,
                                 PeerFollow& follow);

// The log folder of a table: "{table_path}/_delta_log", or "_delta_log" for the bucket root.
std::string delta_log_location(std::string_view table_path);

// Commits and checkpoints directly in the log folder. A listing a replay starts with is part of it,
// `within`: the two then end by one deadline.
DeltaLogListing list_delta_log_cloud(const storage::ObjectStore& store, std::string_view log_location,
                                     const PeerFollow* within = nullptr);
// The commit versions of the log, ascending.
std::vector<int64_t> list_delta_version_files_cloud(const storage::ObjectStore& store, std::string_view log_location,
                                                    const PeerFollow* within = nullptr);

// The reads of a table's files below follow `limits` (or the `follow` given, to bound several
// reads as one) as the local replays do: past its deadline, its count of files or their bytes, a
// read stops with kind object store and the FollowStopped text.

// One snapshot per commit of the table at `table_uri` (s3:// or gs://; only its path is used).
std::vector<OpenTableSnapshot> list_delta_snapshots_uri(std::string_view table_uri, const storage::ObjectStore& store,
                                                        const FollowLimits& limits = table_replay_limits());

// The state after `target`, from the newest usable checkpoint or from version 0, with the same
// refusals as the local replay (a gap, a missing history, a deletion vector).
DeltaReplayState replay_delta_to_version_cloud(const storage::ObjectStore& store, std::string_view log_location,
                                               const DeltaLogListing& listing, int64_t target, PeerFollow& follow);
DeltaReplayState replay_delta_to_version_cloud(const storage::ObjectStore& store, std::string_view log_location,
                                               const DeltaLogListing& listing, int64_t target,
                                               const FollowLimits& limits = table_replay_limits());
// The follow of a replay of the log at `log_location`: "delta log {bucket}/{log} was stopped at …".
PeerFollow delta_log_follow(const storage::ObjectStore& store, std::string_view log_location,
                            const FollowLimits& limits = table_replay_limits());

// The snapshots of the Iceberg table whose metadata JSON file is at `metadata_uri`.
std::vector<OpenTableSnapshot> list_iceberg_snapshots_uri(std::string_view metadata_uri,
                                                          const storage::ObjectStore& store,
                                                          const FollowLimits& limits = table_replay_limits());

// The data files added and removed between two snapshots, by the paths their manifests write.
// Manifest lists and manifests must be in the store's bucket.
SnapshotDiffSummary diff_iceberg_snapshots_uri(std::string_view metadata_uri, const storage::ObjectStore& store,
                                               const std::string& from, const std::string& to,
                                               const FollowLimits& limits = table_replay_limits());

}  // namespace varnoth::lakehouse
