// Iceberg manifest lists (the manifests of a snapshot) and manifests (the data and delete files
// they track), decoded from the bytes of their Avro container files by Avro C. Avro C reads the
// null, deflate, lzma and snappy codecs; a file written with another codec (zstd) is refused with
// an error that names the codec.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth::lakehouse {

struct ManifestFileRef {
    std::string manifest_path;
    int32_t content = 0;  // 0 data, 1 deletes
    std::optional<int64_t> added_snapshot_id;
    std::optional<int32_t> added_data_files_count;
    std::optional<int32_t> existing_data_files_count;
    std::optional<int32_t> deleted_data_files_count;
    std::optional<int32_t> partition_spec_id;
};

struct DataFileRef {
    int32_t status = 0;   // 0 existing, 1 added, 2 deleted
    int32_t content = 0;  // 0 data, 1 position deletes, 2 equality deletes
    std::string file_path;
    std::string file_format;
    int64_t record_count = 0;
    int64_t file_size_in_bytes = 0;
};

// In file order, a manifest listed again left out. Throws Error: "open manifest-list avro reader: {reason}",
// "manifest-list record #{n}: {reason}", "manifest-list record #{n}: missing manifest_path",
// "field {name}: expected int, got {kind}" and the like.
std::vector<ManifestFileRef> parse_manifest_list_avro(std::string_view bytes);

// In file order, deleted entries and delete files included. Errors as above with "manifest".
std::vector<DataFileRef> parse_manifest_avro(std::string_view bytes);

}  // namespace varnoth::lakehouse
