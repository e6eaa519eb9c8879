// Column sketches as stored rows: encoding on write, decoding on read, over memory's
// column_sketches table.
#pragma once
#include "memory/column_sketch_store.hpp"
#include "zolan_index/sketch/column_sketch.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth {

class KnowledgeBase;

inline constexpr std::string_view kHllKind = "hll";
inline constexpr std::string_view kCountMinKind = "count_min";

struct StoredColumnSketch {
    std::string workspace_id;
    std::string dataset_id;
    std::string column_name;
    std::optional<std::string> data_type;
    std::string sketch_kind{kHllKind};
    zolan_index::sketch::ColumnSketch sketch;
    memory::SketchHash source_hash{};
    std::int64_t updated_at = 0;
};

struct StoredColumnFreq {
    std::string workspace_id;
    std::string dataset_id;
    std::string column_name;
    std::optional<std::string> data_type;
    zolan_index::sketch::ColumnFreq sketch;
    memory::SketchHash source_hash{};
    std::int64_t updated_at = 0;
};

// Each list is one transaction: all of its rows are written or none.
void upsert_column_sketches(const KnowledgeBase& kb, const std::vector<StoredColumnSketch>& rows);
void upsert_column_freqs(const KnowledgeBase& kb, const std::vector<StoredColumnFreq>& rows);

// One blob that does not decode fails the whole listing: "failed to deserialize column sketch:
// {}" (or "column freq").
std::vector<StoredColumnSketch> list_column_sketches_for_dataset(const KnowledgeBase& kb,
                                                                 std::string_view workspace_id,
                                                                 std::string_view dataset_id);
std::vector<StoredColumnFreq> list_column_freqs_for_dataset(const KnowledgeBase& kb, std::string_view workspace_id,
                                                            std::string_view dataset_id);
// The same on a connection, so that several datasets can be read in one read transaction.
std::vector<StoredColumnSketch> list_column_sketches_for_dataset(memory::Connection& conn,
                                                                 std::string_view workspace_id,
                                                                 std::string_view dataset_id);
std::vector<StoredColumnFreq> list_column_freqs_for_dataset(memory::Connection& conn, std::string_view workspace_id,
                                                            std::string_view dataset_id);

}  // namespace varnoth
