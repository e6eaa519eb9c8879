/*
 * Appends column lineage events and reads them back by dataset, by either end of an edge, or by
 * run. Both recording functions check the payload size, insert, and then fetch the stored row by
 * its event id. The diff reads two runs through the per-run listing and compares them by a key
 * built from the edge alone, so the same edge recorded in both runs cancels out.
 */
#include "memory/column_lineage_store.hpp"

#include "common/error.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/millisecond_ids.hpp"
#include "memory/stored_values.hpp"
#include "memory/workspace_docs_store.hpp"

#include "common/unicode_text.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <unordered_set>

namespace varnoth::memory {

namespace {

// Ends in a space so that the WHERE literal after it joins on cleanly.
#define SELECT_EVENT \
    "SELECT id, event_id, dataset_id, column_name, edge_kind, upstream_dataset_id, upstream_column, transform_kind, " \
    "run_id, payload_json, created_at FROM column_lineage_events "

// Has no conflict clause, so a taken event id raises an error instead of overwriting the earlier
// event. It does not check the payload size; its callers do that first. The columns id and
// created_at are left to the database.
void insert_event(Connection& conn, const ColumnLineageEventInput& in) {
    conn.execute(
        "INSERT INTO column_lineage_events (event_id, dataset_id, column_name, edge_kind, upstream_dataset_id, "
        "upstream_column, transform_kind, run_id, payload_json) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
        {in.event_id, in.dataset_id, in.column_name, in.edge_kind, in.upstream_dataset_id, in.upstream_column,
         in.transform_kind, in.run_id, in.payload_json});
}

// Meant for reading back a row just inserted, so a missing one is an error here, not an empty
// result.
ColumnLineageEventRow event_by_id(const KnowledgeBase& kb, const std::string& event_id) {
    auto conn = kb.acquire();
    auto rows = conn->query(SELECT_EVENT "WHERE event_id = ?1", {event_id});
    if (!rows.next()) throw Error(kNoRowsMessage);
    return read_record<ColumnLineageEventRow>(rows);
}

// Leaves out the event id, run, payload and time, which differ between runs even for an unchanged
// edge. An absent optional counts as empty: dataset d, column c and kind k with nothing else give
// "d|c|k|||".
std::string edge_key(const ColumnLineageEventRow& e) {
    return e.dataset_id + "|" + e.column_name + "|" + e.edge_kind + "|" + e.upstream_dataset_id.value_or("") + "|" +
           e.upstream_column.value_or("") + "|" + e.transform_kind.value_or("");
}

// The events of `side` whose edge key `other` lacks, in listed order.
Json missing_from(const std::vector<ColumnLineageEventRow>& side, const std::vector<ColumnLineageEventRow>& other) {
    // Keys are collected once, so each event of `side` needs one lookup instead of a pass over up
    // to 2000 others.
    std::unordered_set<std::string> keys;
    for (const auto& e : other) keys.insert(edge_key(e));
    Json out = Json::array();
    // Repeats are not collapsed: two events of `side` with the same missing edge are both listed.
    for (const auto& e : side)
        if (!keys.contains(edge_key(e))) out.push_back(record_to_json(e));
    return out;
}

}  // namespace

void insert_column_lineage_event(Connection& conn, const ColumnLineageEventInput& input) {
    enforce_metadata_payload_size("column_lineage_events.payload_json", input.payload_json);
    insert_event(conn, input);
}

ColumnLineageEventRow record_column_lineage_event(const KnowledgeBase& kb, const ColumnLineageEventInput& input) {
    // The temporary connection is released at the end of this statement, before the read-back
    // acquires its own.
    insert_column_lineage_event(*kb.acquire(), input);
    return event_by_id(kb, input.event_id);
}

// Takes the input by value because each attempt rewrites its event id. The size check comes first,
// since its outcome does not depend on the id and no attempt should start with a refused payload.
ColumnLineageEventRow record_column_lineage_event_at(const KnowledgeBase& kb, const std::string& id_prefix,
                                                     std::int64_t ms, ColumnLineageEventInput input) {
    enforce_metadata_payload_size("column_lineage_events.payload_json", input.payload_json);
    // With prefix "ev-" and ms 1000, the first try is "ev-1000"; if that is taken, "ev-1001"
    // follows. The id finally used is kept for the read-back below.
    input.event_id = insert_with_millisecond_id(id_prefix, ms, "column_lineage_events.event_id",
                                                [&](const std::string& id) {
                                                    input.event_id = id;
                                                    insert_event(*kb.acquire(), input);
                                                });
    return event_by_id(kb, input.event_id);
}

std::vector<ColumnLineageEventRow> list_column_lineage_events(const KnowledgeBase& kb, const std::string& dataset_id,
                                                              const std::optional<std::string>& column_name,
                                                              std::int64_t limit) {
    const long long clamped = std::clamp<std::int64_t>(limit, 1, 1000);
    auto conn = kb.acquire();
    // Trimming only decides whether there is a filter; the name is bound untrimmed, so " total "
    // does not match a column named "total".
    if (column_name && !text::trim(*column_name).empty()) {
        auto rows = conn->query(SELECT_EVENT
                                    "WHERE dataset_id = ?1 AND column_name = ?2 ORDER BY datetime(created_at) DESC "
                                    "LIMIT ?3",
                                {dataset_id, *column_name, clamped});
        return read_records<ColumnLineageEventRow>(rows);
    }
    auto rows = conn->query(SELECT_EVENT "WHERE dataset_id = ?1 ORDER BY datetime(created_at) DESC LIMIT ?2",
                            {dataset_id, clamped});
    return read_records<ColumnLineageEventRow>(rows);
}

// One bound id serves both sides of the OR, so an event whose dataset is also its own upstream is
// listed once.
std::vector<ColumnLineageEventRow> list_column_lineage_events_touching(const KnowledgeBase& kb,
                                                                       const std::string& dataset_id,
                                                                       std::int64_t limit) {
    auto rows = kb.acquire()->query(
        SELECT_EVENT "WHERE dataset_id = ?1 OR upstream_dataset_id = ?1 ORDER BY datetime(created_at) DESC LIMIT ?2",
        {dataset_id, static_cast<long long>(std::clamp<std::int64_t>(limit, 1, 2000))});
    return read_records<ColumnLineageEventRow>(rows);
}

// Events recorded without a run hold NULL there and match no run id, not even an empty one.
std::vector<ColumnLineageEventRow> list_column_lineage_events_for_run(const KnowledgeBase& kb,
                                                                      const std::string& run_id, std::int64_t limit) {
    auto conn = kb.acquire();
    auto rows = conn->query(SELECT_EVENT "WHERE run_id = ?1 ORDER BY datetime(created_at) DESC LIMIT ?2",
                            {run_id, static_cast<long long>(std::clamp<std::int64_t>(limit, 1, 2000))});
    return read_records<ColumnLineageEventRow>(rows);
}

// The limit applies to each run separately. If the earlier run has edges A and B and the later one
// B and C, "added" holds C and "removed" holds A.
Json column_lineage_diff(const KnowledgeBase& kb, const std::string& before_run_id, const std::string& after_run_id,
                         std::int64_t limit) {
    const auto before = list_column_lineage_events_for_run(kb, before_run_id, limit);
    const auto after = list_column_lineage_events_for_run(kb, after_run_id, limit);
    // Only the newest events of each run are compared: past the limit, older edges show up as
    // added or removed, so the answer says when a run held more than it read.
    auto cut = [&](const std::string& run_id, std::size_t read) {
        // Compares with the rows actually read, not the requested limit, so clamping cannot
        // mislead it. With 2000 read, a run of exactly 2000 events is not cut, while one of 2001
        // is.
        return kb.acquire()
                   ->query_int("SELECT COUNT(*) FROM column_lineage_events WHERE run_id = ?1", {run_id})
                   .value_or(0) > static_cast<std::int64_t>(read);
    };
    Json doc = Json::object();
    doc["before_run_id"] = before_run_id;
    doc["after_run_id"] = after_run_id;
    // Both counts are events read, so they stop at the clamped limit and include repeated edges.
    doc["before_event_count"] = before.size();
    doc["after_event_count"] = after.size();
    // Argument order sets the direction: the first list supplies the events reported, the second
    // only the keys to exclude.
    doc["added"] = missing_from(after, before);
    doc["removed"] = missing_from(before, after);
    // One cut run is enough to set the flag, and the second count is skipped when the first run
    // was already cut.
    doc["truncated"] = cut(before_run_id, before.size()) || cut(after_run_id, after.size());
    return doc;
}

}  // namespace varnoth::memory
