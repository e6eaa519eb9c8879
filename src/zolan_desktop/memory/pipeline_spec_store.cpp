/*
 * Saves, reads, lists and deletes pipeline specs, and swaps the column lineage events recorded for
 * them. A save writes in its own transaction, commits, and then returns the row through a fresh
 * read. Lineage is replaced in a separate transaction, so saving a spec and renewing its lineage
 * are two steps that can succeed or fail independently.
 */
#include "memory/pipeline_spec_store.hpp"

#include "common/error.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/sync_stamps.hpp"
#include "memory/workspace_docs_store.hpp"

#include <algorithm>

namespace varnoth::memory {

namespace {

// default_connection_id is written by the upsert but not selected here, so the rows returned do
// not carry it from this query.
constexpr const char* kSelectSpec =
    "SELECT pipeline_id, name, spec_json, owner, updated_at, run_target_id FROM pipeline_specs ";

}  // namespace

PipelineSpecRow upsert_pipeline_spec_row(const KnowledgeBase& kb, const std::string& pipeline_id,
                                         const std::string& name, const std::string& spec_json,
                                         const std::optional<std::string>& owner,
                                         const std::optional<std::string>& default_connection_id,
                                         SaveMode mode) {
    {
        // The block ends the transaction and gives up the connection before get_pipeline_spec
        // acquires one, so a save never holds two at once.
        auto conn = kb.acquire();
        Transaction tx(*conn);
        // Must come before the insert, whose ON CONFLICT clause would otherwise replace the spec
        // that holds the id. Sharing the transaction ties the check to the write.
        if (mode == SaveMode::create)
            refuse_taken_id(*conn, "SELECT name FROM pipeline_specs WHERE pipeline_id = ?1", pipeline_id);
        // `excluded` is the row that was offered for insertion, so an absent owner or default
        // connection overwrites a stored one with NULL.
        conn->execute(
            "INSERT INTO pipeline_specs (pipeline_id, name, spec_json, owner, default_connection_id, updated_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5, " VARNOTH_EDITED_AT ") ON CONFLICT(pipeline_id) DO UPDATE SET "
            "name = excluded.name, spec_json = excluded.spec_json, owner = excluded.owner, "
            "default_connection_id = excluded.default_connection_id, updated_at = excluded.updated_at",
            {pipeline_id, name, spec_json, owner, default_connection_id});
        tx.commit();
    }
    auto row = get_pipeline_spec(kb, pipeline_id);
    // The read happens after the commit, so another caller may have deleted the spec in between.
    if (!row) throw Error(kNoRowsMessage);
    return *row;
}

std::optional<PipelineSpecRow> get_pipeline_spec(Connection& conn, const std::string& pipeline_id) {
    auto rows = conn.query(std::string(kSelectSpec) + "WHERE pipeline_id = ?1", {pipeline_id});
    if (!rows.next()) return std::nullopt;
    return read_record<PipelineSpecRow>(rows);
}

std::optional<PipelineSpecRow> get_pipeline_spec(const KnowledgeBase& kb, const std::string& pipeline_id) {
    return get_pipeline_spec(*kb.acquire(), pipeline_id);
}

std::vector<PipelineSpecRow> list_pipeline_specs(const KnowledgeBase& kb, std::int64_t limit) {
    auto conn = kb.acquire();
    auto rows = conn->query(std::string(kSelectSpec) + "ORDER BY updated_at DESC LIMIT ?1",
                            {std::clamp<std::int64_t>(limit, 1, 1000)});
    return read_records<PipelineSpecRow>(rows);
}

bool delete_pipeline_spec(const KnowledgeBase& kb, const std::string& pipeline_id) {
    auto conn = kb.acquire();
    // Names the spec row alone. Lineage events are removed by replace_spec_lineage_events, which
    // with no events only deletes.
    return conn->execute("DELETE FROM pipeline_specs WHERE pipeline_id = ?1", {pipeline_id}) > 0;
}

// A prefix matches by its characters alone: "p1" also covers ids starting with "p10", and an empty
// prefix covers every event.
std::int64_t replace_spec_lineage_events(const KnowledgeBase& kb, const std::vector<std::string>& prefixes,
                                         const std::vector<ColumnLineageEventInput>& events,
                                         const std::function<void(const std::string& error)>& skipped) {
    auto conn = kb.acquire();
    Transaction tx(*conn);
    // substr, not LIKE: "%" and "_" in a pipeline id are plain characters, and case counts.
    for (const std::string& prefix : prefixes)
        conn->execute("DELETE FROM column_lineage_events WHERE substr(dataset_id, 1, length(?1)) = ?1", {prefix});
    std::int64_t recorded = 0;
    for (const ColumnLineageEventInput& event : events) {
        // Caught per event, so one refused event does not undo the others: of five events with one
        // failing, four are stored, `skipped` is called once and 4 is returned. An exception of
        // another type, or one thrown by `skipped`, leaves the function before the commit.
        try {
            insert_column_lineage_event(*conn, event);
            ++recorded;
        } catch (const Error& e) {
            skipped(e.what());
        }
    }
    tx.commit();
    return recorded;
}

}  // namespace varnoth::memory
