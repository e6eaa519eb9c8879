// Column lineage events: append-only edges into catalogued datasets, and the diff of two runs.
#pragma once
#include "common/json.hpp"
#include "memory/rows/column_lineage_rows.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnoth {

class KnowledgeBase;

namespace memory {

class Connection;

struct ColumnLineageEventInput {
    std::string event_id;
    std::string dataset_id;
    std::string column_name;
    std::string edge_kind;
    std::optional<std::string> upstream_dataset_id;
    std::optional<std::string> upstream_column;
    std::optional<std::string> transform_kind;
    std::optional<std::string> run_id;
    std::string payload_json;
};

// Inserts the event as given; a taken event id fails with the store's UNIQUE error.
ColumnLineageEventRow record_column_lineage_event(const KnowledgeBase& kb, const ColumnLineageEventInput& input);
// The same insert (size check included) on a connection whose transaction the caller holds; no
// read-back.
void insert_column_lineage_event(Connection& conn, const ColumnLineageEventInput& input);

// Records an event whose id is `{id_prefix}{ms}`; when that id is taken, the next free
// millisecond is used, so two events of one moment are both kept. The stored row.
ColumnLineageEventRow record_column_lineage_event_at(const KnowledgeBase& kb, const std::string& id_prefix,
                                                     std::int64_t ms, ColumnLineageEventInput input);

// Newest first; limit clamped to 1..1000. A column name that is not blank after trimming
// filters by exact equality.
std::vector<ColumnLineageEventRow> list_column_lineage_events(const KnowledgeBase& kb, const std::string& dataset_id,
                                                              const std::optional<std::string>& column_name,
                                                              std::int64_t limit);
// The events a dataset produces or feeds, mixed in one list, newest first; limit clamped to 1..2000.
std::vector<ColumnLineageEventRow> list_column_lineage_events_touching(const KnowledgeBase& kb,
                                                                       const std::string& dataset_id,
                                                                       std::int64_t limit);
// Newest first; limit clamped to 1..2000.
std::vector<ColumnLineageEventRow> list_column_lineage_events_for_run(const KnowledgeBase& kb,
                                                                      const std::string& run_id, std::int64_t limit);

// The edges only the later run has ("added") and only the earlier run has ("removed"), each run
// read up to the clamped limit (1..2000).
Json column_lineage_diff(const KnowledgeBase& kb, const std::string& before_run_id, const std::string& after_run_id,
                         std::int64_t limit);

}  // namespace memory
}  // namespace varnoth
