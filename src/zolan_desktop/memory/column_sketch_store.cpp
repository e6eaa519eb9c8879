/*
 * Reads and writes column_sketches rows through connections acquired from the KnowledgeBase,
 * treating the sketches as plain bytes. Writes go through one upsert statement inside a
 * transaction; reads turn statement rows into ColumnSketchRow values or name-to-hash entries.
 * Results are copied out before a function returns, so they refer to no statement or connection.
 * Both kinds of read pass the stored hash through hash_of to get its fixed 32-byte form.
 */
#include "memory/column_sketch_store.hpp"

#include "memory/knowledge_base.hpp"

#include <algorithm>

namespace varnoth::memory {

namespace {

SketchHash hash_of(const std::vector<std::uint8_t>& bytes) {
    SketchHash out{};
    // The min guards both ends: a 20-byte blob fills out[0] to out[19] and leaves the rest zero, a
    // 40-byte one stops after 32. A NULL column reads as an empty blob and copies nothing.
    std::copy_n(bytes.begin(), std::min(bytes.size(), out.size()), out.begin());
    return out;
}

}  // namespace

std::map<std::string, SketchHash> current_sketch_hashes_for_dataset(const KnowledgeBase& kb,
                                                                    std::string_view workspace_id,
                                                                    std::string_view dataset_id,
                                                                    std::string_view sketch_kind) {
    std::map<std::string, SketchHash> out;
    // Declared before st, because the statement's destructor hands its compiled form back to the
    // connection, which must still be held then.
    auto conn = kb.acquire();
    auto st = conn->query(
        "SELECT column_name, source_hash FROM column_sketches\n"
        "WHERE workspace_id = ?1 AND dataset_id = ?2 AND sketch_kind = ?3",
        {workspace_id, dataset_id, sketch_kind});
    while (st.next()) out[st.text("column_name")] = hash_of(st.blob("source_hash"));
    return out;
}

void upsert_column_sketch_rows(const KnowledgeBase& kb, const std::vector<ColumnSketchRow>& rows) {
    if (rows.empty()) return;
    auto conn = kb.acquire();
    // Declared after conn, so when a row throws, the rollback runs while the connection is still
    // held and no row of the list is kept. Of two rows with the same key, the later one stays.
    Transaction tx(*conn);
    for (const auto& row : rows) {
        // The casts come before the division, so 25 nulls in 200 rows give 0.125 and not 0. The
        // zero case avoids 0.0 / 0.0, a NaN that SQLite would store as NULL.
        const double null_freq = row.total_count == 0 ? 0.0
                                                      : static_cast<double>(row.null_count) /
                                                            static_cast<double>(row.total_count);
        // SqlParam takes a blob as a vector and only points into it, so this copy has to live
        // until execute returns.
        const std::vector<std::uint8_t> hash(row.source_hash.begin(), row.source_hash.end());
        conn->execute(
            "INSERT INTO column_sketches (workspace_id, dataset_id, column_name, data_type, sketch_kind,\n"
            "  sketch_blob, ndv_estimate, null_count, total_count, null_freq, source_hash, updated_at)\n"
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)\n"
            "ON CONFLICT(workspace_id, dataset_id, column_name, sketch_kind) DO UPDATE SET\n"
            "  data_type = excluded.data_type, sketch_blob = excluded.sketch_blob,\n"
            "  ndv_estimate = excluded.ndv_estimate, null_count = excluded.null_count,\n"
            "  total_count = excluded.total_count, null_freq = excluded.null_freq,\n"
            "  source_hash = excluded.source_hash, updated_at = excluded.updated_at",
            {row.workspace_id, row.dataset_id, row.column_name, row.data_type, row.sketch_kind, row.sketch_blob,
             static_cast<long long>(row.ndv_estimate), static_cast<long long>(row.null_count),
             static_cast<long long>(row.total_count), null_freq, hash, static_cast<long long>(row.updated_at)});
    }
    tx.commit();
}

std::vector<ColumnSketchRow> list_column_sketch_rows(const KnowledgeBase& kb, std::string_view workspace_id,
                                                     std::string_view dataset_id, std::string_view sketch_kind) {
    // The temporary from acquire lives to the end of the full expression, so the connection is
    // held until the rows are copied out.
    return list_column_sketch_rows(*kb.acquire(), workspace_id, dataset_id, sketch_kind);
}

std::vector<ColumnSketchRow> list_column_sketch_rows(Connection& conn, std::string_view workspace_id,
                                                     std::string_view dataset_id, std::string_view sketch_kind) {
    std::vector<ColumnSketchRow> out;
    auto st = conn.query(
        "SELECT workspace_id, dataset_id, column_name, data_type, sketch_kind, sketch_blob, source_hash, updated_at\n"
        "FROM column_sketches WHERE workspace_id = ?1 AND dataset_id = ?2 AND sketch_kind = ?3",
        {workspace_id, dataset_id, sketch_kind});
    while (st.next()) {
        // The three counts keep their default of 0; passing such a row to
        // upsert_column_sketch_rows would replace the stored counts with zeros.
        ColumnSketchRow row;
        row.workspace_id = st.text("workspace_id");
        row.dataset_id = st.text("dataset_id");
        row.column_name = st.text("column_name");
        // Index 3 is the place of data_type in the SELECT list above, so the two must change
        // together. text() would turn a NULL into an empty string.
        row.data_type = st.optional_text_at(3);
        row.sketch_kind = st.text("sketch_kind");
        row.sketch_blob = st.blob("sketch_blob");
        row.source_hash = hash_of(st.blob("source_hash"));
        row.updated_at = st.int64("updated_at");
        out.push_back(std::move(row));
    }
    return out;
}

std::int64_t count_workspace_sketches(const KnowledgeBase& kb, std::string_view workspace_id) {
    return kb.acquire()
        ->query_int("SELECT COUNT(*) FROM column_sketches WHERE workspace_id = ?", {workspace_id})
        .value_or(0);
}

}  // namespace varnoth::memory
