// The snapshots of an Iceberg table, from its metadata JSON file: id, commit time, parent and the
// location of each snapshot's manifest list. Nothing else of the metadata is read.
#pragma once
#include "query_engine/lakehouse/open_table_records.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth::lakehouse {

inline constexpr uint64_t kIcebergMetadataCap = 16777216;

struct IcebergSnapshotRef {
    OpenTableSnapshot snapshot;
    std::optional<std::string> manifest_list;  // as written in the metadata (an absolute URI)
};

// The snapshots in the metadata's order. Throws Error: "parse iceberg metadata json: {reason}"
// for text that is not JSON of the expected shape (a member of the wrong type included), and
// "iceberg snapshot missing snapshot_id".
std::vector<IcebergSnapshotRef> parse_iceberg_snapshot_refs(std::string_view text);
std::vector<OpenTableSnapshot> parse_iceberg_metadata_json(std::string_view text);
// The metadata's "current-snapshot-id" in decimal; none when absent, null or -1 (no snapshot yet).
// Errors as parse_iceberg_snapshot_refs.
std::optional<std::string> parse_iceberg_current_snapshot_id(std::string_view text);

// A local file's bytes, read in pieces and refused once past `cap` with Error "{what} is larger
// than the limit of {cap} bytes", so that the cap bounds the memory and not the file; Error
// "read {what}: {reason}" when it cannot be opened.
std::string read_local_capped(const std::filesystem::path& file, uint64_t cap, const std::string& what);

// Reads a local metadata file of at most kIcebergMetadataCap bytes, as a bucket's is read;
// "read iceberg metadata {path}: {reason}" when it cannot be read.
std::string read_iceberg_metadata_file(const std::filesystem::path& metadata_file);
std::vector<OpenTableSnapshot> list_iceberg_snapshots(const std::filesystem::path& metadata_file);

}  // namespace varnoth::lakehouse
