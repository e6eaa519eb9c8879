#include "index_glue/sketch_storage.hpp"

#include "common/error.hpp"
#include "memory/knowledge_base.hpp"
#include "zolan_index/sketch/sketch_codec.hpp"

namespace varnoth {

namespace zs = zolan_index::sketch;

namespace {

template <class Stored>
memory::ColumnSketchRow row_of(const Stored& s, std::string_view kind, std::uint64_t ndv) {
    memory::ColumnSketchRow row;
    row.workspace_id = s.workspace_id;
    row.dataset_id = s.dataset_id;
    row.column_name = s.column_name;
    row.data_type = s.data_type;
    row.sketch_kind = std::string(kind);
    row.sketch_blob = zs::encode(s.sketch);
    row.ndv_estimate = ndv;
    row.null_count = s.sketch.null_count;
    row.total_count = s.sketch.total_count;
    row.source_hash = s.source_hash;
    row.updated_at = s.updated_at;
    return row;
}

template <class Stored, class Decode>
std::vector<Stored> decode_rows(std::vector<memory::ColumnSketchRow> rows, const char* what, Decode decode) {
    std::vector<Stored> out;
    for (auto& row : rows) {
        Stored s;
        try {
            s.sketch = decode(zs::blob_view(row.sketch_blob));
        } catch (const std::exception& e) {
            throw Error(std::string("failed to deserialize ") + what + ": " + e.what());
        }
        s.workspace_id = std::move(row.workspace_id);
        s.dataset_id = std::move(row.dataset_id);
        s.column_name = std::move(row.column_name);
        s.data_type = std::move(row.data_type);
        if constexpr (requires { s.sketch_kind; }) s.sketch_kind = std::move(row.sketch_kind);
        s.source_hash = row.source_hash;
        s.updated_at = row.updated_at;
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace

void upsert_column_sketches(const KnowledgeBase& kb, const std::vector<StoredColumnSketch>& rows) {
    std::vector<memory::ColumnSketchRow> out;
    for (const auto& s : rows) out.push_back(row_of(s, s.sketch_kind, s.sketch.ndv_estimate()));
    memory::upsert_column_sketch_rows(kb, out);
}

void upsert_column_freqs(const KnowledgeBase& kb, const std::vector<StoredColumnFreq>& rows) {
    std::vector<memory::ColumnSketchRow> out;
    for (const auto& s : rows) out.push_back(row_of(s, kCountMinKind, 0));
    memory::upsert_column_sketch_rows(kb, out);
}

std::vector<StoredColumnSketch> list_column_sketches_for_dataset(memory::Connection& conn,
                                                                 std::string_view workspace_id,
                                                                 std::string_view dataset_id) {
    return decode_rows<StoredColumnSketch>(memory::list_column_sketch_rows(conn, workspace_id, dataset_id, kHllKind),
                                           "column sketch", zs::decode_column_sketch);
}

std::vector<StoredColumnFreq> list_column_freqs_for_dataset(memory::Connection& conn, std::string_view workspace_id,
                                                            std::string_view dataset_id) {
    return decode_rows<StoredColumnFreq>(
        memory::list_column_sketch_rows(conn, workspace_id, dataset_id, kCountMinKind), "column freq",
        zs::decode_column_freq);
}

std::vector<StoredColumnSketch> list_column_sketches_for_dataset(const KnowledgeBase& kb,
                                                                 std::string_view workspace_id,
                                                                 std::string_view dataset_id) {
    return list_column_sketches_for_dataset(*kb.acquire(), workspace_id, dataset_id);
}

std::vector<StoredColumnFreq> list_column_freqs_for_dataset(const KnowledgeBase& kb, std::string_view workspace_id,
                                                            std::string_view dataset_id) {
    return list_column_freqs_for_dataset(*kb.acquire(), workspace_id, dataset_id);
}

}  // namespace varnoth
