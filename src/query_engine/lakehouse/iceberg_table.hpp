// The data files of an Iceberg snapshot, read through its manifest list and manifests, and the
// difference in data files between two snapshots. Where the files come from (a local folder, a
// bucket) is the caller's `IcebergFileReader`; both refuse locations outside the table.
#pragma once
#include "common/peer_follow.hpp"
#include "query_engine/lakehouse/iceberg_manifest.hpp"
#include "query_engine/lakehouse/iceberg_metadata.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace varnoth::lakehouse {

inline constexpr uint64_t kManifestListCap = 16777216;
inline constexpr uint64_t kManifestCap = 33554432;

// What one snapshot may collect, far past real tables (a few thousand manifests, a few million
// data files with paths of a few hundred bytes): a damaged or hostile manifest list can then
// neither hold a read for hours nor fill the memory.
struct IcebergSnapshotLimits {
    size_t manifests = 100'000;       // entries of its manifest list
    size_t files = kMaxLiveDataFiles;          // live entries of its manifests, data and delete files
    uint64_t path_bytes = kMaxLivePathBytes;   // of the data file paths kept
};

// Where the files named inside the table's metadata (manifest lists and manifests) come from.
// `read` gives the bytes of one, at most `cap` of them; `identity` names the file a location
// resolves to (a canonical path, an object key), so one file written several ways is read once.
// Both throw Error when the file is missing, too large or outside the table. A read is part of the
// follow it is given, and a reader that waits on a peer ends by its deadline.
struct IcebergFileReader {
    std::function<std::string(const std::string& location)> identity;
    std::function<std::string(const std::string& location, uint64_t cap, const PeerFollow& follow)> read;
};

// The manifests of a list, each file once (the first entry that names it), as the reader resolves
// them. Throws Error when the list has more entries than `most`.
std::vector<ManifestFileRef> distinct_manifests(std::vector<ManifestFileRef> listed,
                                                const std::function<std::string(const std::string&)>& identity,
                                                size_t most = IcebergSnapshotLimits{}.manifests);

// What one snapshot holds: its live data files (entries not deleted, of data content) in manifest
// order, and how many live delete files apply to them. Rows read from the data files alone are
// the snapshot's rows only when there are no delete files, so a reader of rows must refuse
// otherwise. A manifest that cannot be read fails the call: no file is left out silently.
struct IcebergSnapshotFiles {
    std::vector<DataFileRef> data_files;
    size_t delete_files = 0;
};

// Throws "unknown snapshot {id}", "iceberg snapshot {id} has no manifest-list", and an Error
// naming the limit a snapshot goes past. The manifest list and manifests are read under
// `follow` (FollowStopped past its deadline, its count of files or their bytes).
IcebergSnapshotFiles iceberg_snapshot_files(const std::vector<IcebergSnapshotRef>& snapshots,
                                            const std::string& snapshot_id, const IcebergFileReader& read,
                                            const IcebergSnapshotLimits& limits = {},
                                            const FollowLimits& follow = table_replay_limits());
// The same, counted in a follow the caller holds (several snapshots read as one).
IcebergSnapshotFiles iceberg_snapshot_files(const std::vector<IcebergSnapshotRef>& snapshots,
                                            const std::string& snapshot_id, const IcebergFileReader& read,
                                            const IcebergSnapshotLimits& limits, PeerFollow& follow);

// The data-file paths (as the manifests write them) live in `to` and not in `from`, and the
// other way round, each sorted. Throws "unknown from snapshot {id}" before "unknown to snapshot {id}".
// Both snapshots are read under `limits` as one.
SnapshotDiffSummary diff_iceberg_snapshots(const std::vector<IcebergSnapshotRef>& snapshots, const std::string& from,
                                           const std::string& to, const IcebergFileReader& read,
                                           const FollowLimits& limits = table_replay_limits());
// The same, counted in a follow the caller holds (begun with the read of the metadata).
SnapshotDiffSummary diff_iceberg_snapshots(const std::vector<IcebergSnapshotRef>& snapshots, const std::string& from,
                                           const std::string& to, const IcebergFileReader& read, PeerFollow& follow);
// The follow of a diff: "iceberg snapshots {from} and {to} was stopped at …".
PeerFollow iceberg_diff_follow(const std::string& from, const std::string& to,
                               const FollowLimits& limits = table_replay_limits());

// A reader of a local table: locations are absolute paths or file: URIs that must resolve (links
// followed) inside `table_root`; a file's identity is its canonical path.
IcebergFileReader local_iceberg_reader(const std::filesystem::path& table_root);

// The table root of a local metadata file: the folder above its metadata/ folder.
std::filesystem::path iceberg_table_root(const std::filesystem::path& metadata_file);

// diff_iceberg_snapshots for a table on the local disk, given its metadata file.
SnapshotDiffSummary diff_iceberg_snapshots_local(const std::filesystem::path& metadata_file, const std::string& from,
                                                 const std::string& to,
                                                 const FollowLimits& limits = table_replay_limits());

}  // namespace varnoth::lakehouse
