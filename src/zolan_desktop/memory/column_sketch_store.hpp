// Stored column sketches: one column_sketches row per (workspace, dataset, column, kind), the
// sketch as an encoded blob beside its counts and the source hash that decides freshness. The
// blobs are opaque here; index_glue/sketch_storage encodes and decodes them.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth {
class KnowledgeBase;
}

namespace varnoth::memory {

class Connection;

using SketchHash = std::array<std::uint8_t, 32>;

struct ColumnSketchRow {
    std::string workspace_id;
    std::string dataset_id;
    std::string column_name;
    std::optional<std::string> data_type;
    std::string sketch_kind;  // "hll" or "count_min"
    std::vector<std::uint8_t> sketch_blob;
    std::uint64_t ndv_estimate = 0;
    std::uint64_t null_count = 0;
    std::uint64_t total_count = 0;
    SketchHash source_hash{};
    std::int64_t updated_at = 0;  // milliseconds
};

// Column name to stored hash for one kind; a hash shorter than 32 bytes is padded with zero
// bytes, a longer one cut.
std::map<std::string, SketchHash> current_sketch_hashes_for_dataset(const KnowledgeBase& kb,
                                                                    std::string_view workspace_id,
                                                                    std::string_view dataset_id,
                                                                    std::string_view sketch_kind);

// One transaction for the whole list (none for an empty one); a conflict on the key replaces
// everything but the key. null_freq is computed from the two counts.
void upsert_column_sketch_rows(const KnowledgeBase& kb, const std::vector<ColumnSketchRow>& rows);

// The rows of one dataset and kind, in the database's order. ndv_estimate, null_count and
// total_count are not read (the blob holds them).
std::vector<ColumnSketchRow> list_column_sketch_rows(const KnowledgeBase& kb, std::string_view workspace_id,
                                                     std::string_view dataset_id, std::string_view sketch_kind);
// The same on a connection whose (read) transaction the caller may hold.
std::vector<ColumnSketchRow> list_column_sketch_rows(Connection& conn, std::string_view workspace_id,
                                                     std::string_view dataset_id, std::string_view sketch_kind);

// Rows of both kinds.
std::int64_t count_workspace_sketches(const KnowledgeBase& kb, std::string_view workspace_id);

}  // namespace varnoth::memory
