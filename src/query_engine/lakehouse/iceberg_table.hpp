// The data files of an Iceberg snapshot, read through its manifest list and manifests, and the
// difference in data files between two snapshots. Where the files come from (a local folder, a
// bucket) is the caller's `IcebergFileReader`; both refuse locations outside the table.
#pragma once
#include "query_engine/lakehouse/iceberg_manifest.hpp"
#include "query_engine/lakehouse/iceberg_metadata.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace varnoth::lakehouse {

inline constexpr uint64_t kIcebergMetadataCap = 16777216;
inline constexpr uint64_t kManifestListCap = 16777216;
inline constexpr uint64_t kManifestCap = 33554432;

// The bytes of a file named inside the table's metadata (a manifest list or a manifest), at most
// `cap` of them. Throws Error when the file is missing, too large or outside the table.
using IcebergFileReader = std::function<std::string(const std::string& location, uint64_t cap)>;

// What one snapshot holds: its live data files (entries not deleted, of data content) in manifest
// order, and how many live delete files apply to them. Rows read from the data files alone are
// the snapshot's rows only when there are no delete files, so a reader of rows must refuse
// otherwise. A manifest that cannot be read fails the call: no file is left out silently.
struct IcebergSnapshotFiles {
    std::vector<DataFileRef> data_files;
    size_t delete_files = 0;
};

// Throws "unknown snapshot {id}" and "iceberg snapshot {id} has no manifest-list".
IcebergSnapshotFiles iceberg_snapshot_files(const std::vector<IcebergSnapshotRef>& snapshots,
                                            const std::string& snapshot_id, const IcebergFileReader& read);

// The data-file paths (as the manifests write them) live in `to` and not in `from`, and the
// other way round, each sorted. Throws "unknown from snapshot {id}" before "unknown to snapshot {id}".
SnapshotDiffSummary diff_iceberg_snapshots(const std::vector<IcebergSnapshotRef>& snapshots, const std::string& from,
                                           const std::string& to, const IcebergFileReader& read);

// A reader of a local table: locations are absolute paths or file: URIs that must resolve (links
// followed) inside `table_root`.
IcebergFileReader local_iceberg_reader(const std::filesystem::path& table_root);

// The table root of a local metadata file: the folder above its metadata/ folder.
std::filesystem::path iceberg_table_root(const std::filesystem::path& metadata_file);

// diff_iceberg_snapshots for a table on the local disk, given its metadata file.
SnapshotDiffSummary diff_iceberg_snapshots_local(const std::filesystem::path& metadata_file, const std::string& from,
                                                 const std::string& to);

}  // namespace varnoth::lakehouse
