// The semantic layer's store operations: the bundle read, the metric lookup by name, one upsert
// per table keyed by the caller's id, and the deletes by id. A failed statement reads "error
// returned from database: (code: N) ..." (a duplicated natural key gives code 2067).
#pragma once
#include "memory/rows/semantic_layer_rows.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace varnoth {

class KnowledgeBase;

namespace memory {

// The five lists of one signature, compared exactly; no rows gives five empty lists.
SemanticLayerBundle list_semantic_layer(const KnowledgeBase& kb, const std::string& schema_signature);

// The metric of that signature whose name equals `name` with ASCII letters folded (SQLite's
// LOWER); other letters compare exactly.
std::optional<SemanticMetricRow> get_semantic_metric_by_name(const KnowledgeBase& kb,
                                                             const std::string& schema_signature,
                                                             const std::string& name);

// Each inserts the row, or replaces every column but the id and created_at of the row with that
// id (moving it to another signature when that differs), then reads it back. The timestamps of
// the argument are not read. Absent optional values are stored as NULL on update too.
SemanticEntityRow upsert_semantic_entity(const KnowledgeBase& kb, const SemanticEntityRow& row);
SemanticMetricRow upsert_semantic_metric(const KnowledgeBase& kb, const SemanticMetricRow& row);
SemanticJoinRow upsert_semantic_join(const KnowledgeBase& kb, const SemanticJoinRow& row);
SemanticSynonymRow upsert_semantic_synonym(const KnowledgeBase& kb, const SemanticSynonymRow& row);
SemanticPolicyBindingRow upsert_semantic_policy_binding(const KnowledgeBase& kb, const SemanticPolicyBindingRow& row);

enum class SemanticItem { entity, metric, join, synonym, policy_binding };

// Removes the item with exactly that id; the number of rows removed (1 or 0). Items that name
// it (the metrics of an entity) stay.
std::int64_t delete_semantic_item(const KnowledgeBase& kb, SemanticItem item, const std::string& id);

// The signatures that have entities, metrics or joins, ascending byte-wise.
std::vector<std::string> list_semantic_signatures_with_items(const KnowledgeBase& kb);

}  // namespace memory
}  // namespace varnoth
