/*
 * Reads and writes the semantic layer: entities, metrics, joins, synonyms and policy bindings,
 * grouped by schema signature. The upserts share one shape: insert or replace by id, then reread
 * the row on the same connection and return it. Database work runs inside with_database_errors,
 * while the payload size checks come before it, so their errors do not pass through that wrapper.
 * Deletion picks a fixed statement by item kind.
 */
#include "memory/semantic_layer_store.hpp"

#include "memory/database_error.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/stored_values.hpp"
#include "memory/workspace_docs_store.hpp"

namespace varnoth::memory {

namespace {

// The row of `id` as stored now; the upsert that wrote it just ran, so it exists.
template <Record R>
R reread(Connection& conn, const char* sql, const std::string& id) {
    // The SQL must take the id as ?1 and filter on the table's id column, since only the first row
    // is read.
    auto stmt = conn.query(sql, {id});
    if (!stmt.next()) throw Error(kNoRowsMessage);
    return read_record<R>(stmt);
}

}  // namespace

SemanticLayerBundle list_semantic_layer(const KnowledgeBase& kb, const std::string& schema_signature) {
    return with_database_errors([&] {
        auto conn = kb.acquire();
        return read_semantic_layer_bundle(*conn, schema_signature);
    });
}

// Matches the signature exactly and the name without regard to case. SQLite's built-in LOWER folds
// ASCII letters only, so "Revenue" finds "REVENUE" but "É" does not find "é". If several names
// match, one row comes back and the query promises no order among them.
std::optional<SemanticMetricRow> get_semantic_metric_by_name(const KnowledgeBase& kb,
                                                             const std::string& schema_signature,
                                                             const std::string& name) {
    // The return type is spelled out because the two returns, nullopt and a row, would otherwise
    // deduce different types.
    return with_database_errors([&]() -> std::optional<SemanticMetricRow> {
        auto conn = kb.acquire();
        auto stmt = conn->query(
            "SELECT * FROM semantic_metric WHERE schema_signature = ?1 AND LOWER(name) = LOWER(?2) LIMIT 1",
            {schema_signature, name});
        if (!stmt.next()) return std::nullopt;
        return read_record<SemanticMetricRow>(stmt);
    });
}

SemanticEntityRow upsert_semantic_entity(const KnowledgeBase& kb, const SemanticEntityRow& r) {
    // An absent description has nothing to measure. The check runs before a connection is
    // acquired, so an exception from it leaves the table untouched.
    if (r.description) enforce_metadata_payload_size("semantic_entity.description", *r.description);
    return with_database_errors([&] {
        auto conn = kb.acquire();
        // This replaces the row and does not merge it: passing an entity without a description
        // drops the stored one. Only a clash on entity_id turns into an update; a breach of some
        // other constraint still fails. updated_at is set in the update branch alone, so a fresh
        // insert leaves it to the table.
        conn->execute(
            "INSERT INTO semantic_entity (entity_id, schema_signature, name, table_binding, grain, description) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(entity_id) DO UPDATE SET "
            "schema_signature = excluded.schema_signature, name = excluded.name, "
            "table_binding = excluded.table_binding, grain = excluded.grain, description = excluded.description, "
            "updated_at = datetime('now')",
            {r.entity_id, r.schema_signature, r.name, r.table_binding, r.grain, r.description});
        return reread<SemanticEntityRow>(*conn, "SELECT * FROM semantic_entity WHERE entity_id = ?1", r.entity_id);
    });
}

SemanticMetricRow upsert_semantic_metric(const KnowledgeBase& kb, const SemanticMetricRow& r) {
    // The expression is the text measured here; the metric's description is stored without a size
    // check in this method.
    enforce_metadata_payload_size("semantic_metric.expression_sql", r.expression_sql);
    return with_database_errors([&] {
        auto conn = kb.acquire();
        // The signature is among the replaced columns, so an upsert can move a metric. If m1 is
        // stored under signature A and comes again with B, a lookup by name under A no longer
        // finds it, while one under B does.
        conn->execute(
            "INSERT INTO semantic_metric (metric_id, schema_signature, name, expression_sql, grain, dialect, "
            "entity_id, description) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT(metric_id) DO UPDATE SET "
            "schema_signature = excluded.schema_signature, name = excluded.name, "
            "expression_sql = excluded.expression_sql, grain = excluded.grain, dialect = excluded.dialect, "
            "entity_id = excluded.entity_id, description = excluded.description, updated_at = datetime('now')",
            {r.metric_id, r.schema_signature, r.name, r.expression_sql, r.grain, r.dialect, r.entity_id,
             r.description});
        return reread<SemanticMetricRow>(*conn, "SELECT * FROM semantic_metric WHERE metric_id = ?1", r.metric_id);
    });
}

SemanticJoinRow upsert_semantic_join(const KnowledgeBase& kb, const SemanticJoinRow& r) {
    return with_database_errors([&] {
        auto conn = kb.acquire();
        // Keyed by join_id alone, so passing the same tables and keys under a new id is not
        // treated as an update of the earlier join.
        conn->execute(
            "INSERT INTO semantic_join (join_id, schema_signature, left_table, left_key, right_table, right_key, "
            "cardinality, description) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT(join_id) DO UPDATE SET "
            "schema_signature = excluded.schema_signature, left_table = excluded.left_table, "
            "left_key = excluded.left_key, right_table = excluded.right_table, right_key = excluded.right_key, "
            "cardinality = excluded.cardinality, description = excluded.description, updated_at = datetime('now')",
            {r.join_id, r.schema_signature, r.left_table, r.left_key, r.right_table, r.right_key, r.cardinality,
             r.description});
        return reread<SemanticJoinRow>(*conn, "SELECT * FROM semantic_join WHERE join_id = ?1", r.join_id);
    });
}

SemanticSynonymRow upsert_semantic_synonym(const KnowledgeBase& kb, const SemanticSynonymRow& r) {
    return with_database_errors([&] {
        auto conn = kb.acquire();
        // The conflict target is synonym_id, not the term; changing the term under the same id
        // renames the existing row.
        conn->execute(
            "INSERT INTO semantic_synonym (synonym_id, schema_signature, term, canonical, scope) "
            "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT(synonym_id) DO UPDATE SET "
            "schema_signature = excluded.schema_signature, term = excluded.term, canonical = excluded.canonical, "
            "scope = excluded.scope, updated_at = datetime('now')",
            {r.synonym_id, r.schema_signature, r.term, r.canonical, r.scope});
        return reread<SemanticSynonymRow>(*conn, "SELECT * FROM semantic_synonym WHERE synonym_id = ?1",
                                             r.synonym_id);
    });
}

SemanticPolicyBindingRow upsert_semantic_policy_binding(const KnowledgeBase& kb, const SemanticPolicyBindingRow& r) {
    return with_database_errors([&] {
        auto conn = kb.acquire();
        // As with the other upserts, each column listed after DO UPDATE SET takes the new value,
        // so callers pass the complete binding, including the note they want to keep.
        conn->execute(
            "INSERT INTO semantic_policy_binding (binding_id, schema_signature, table_name, column_name, policy_tag, "
            "treatment, note) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(binding_id) DO UPDATE SET "
            "schema_signature = excluded.schema_signature, table_name = excluded.table_name, "
            "column_name = excluded.column_name, policy_tag = excluded.policy_tag, treatment = excluded.treatment, "
            "note = excluded.note, updated_at = datetime('now')",
            {r.binding_id, r.schema_signature, r.table_name, r.column_name, r.policy_tag, r.treatment, r.note});
        return reread<SemanticPolicyBindingRow>(
            *conn, "SELECT * FROM semantic_policy_binding WHERE binding_id = ?1", r.binding_id);
    });
}

// Returns the number of rows deleted: 0 for an unknown id, otherwise 1, since the upserts' ON
// CONFLICT clauses require each id to be unique.
std::int64_t delete_semantic_item(const KnowledgeBase& kb, SemanticItem item, const std::string& id) {
    // Indexed by the numeric value of SemanticItem, so the enumerators must run from 0 to 4 in
    // this order: entity, metric, join, synonym, policy binding. Reordering one side alone would
    // delete from the wrong table, and a new enumerator needs its own entry or the index runs past
    // the end. The statements are written out because SQLite cannot bind a table name as a
    // parameter.
    static constexpr const char* kStatements[] = {
        "DELETE FROM semantic_entity WHERE entity_id = ?1",
        "DELETE FROM semantic_metric WHERE metric_id = ?1",
        "DELETE FROM semantic_join WHERE join_id = ?1",
        "DELETE FROM semantic_synonym WHERE synonym_id = ?1",
        "DELETE FROM semantic_policy_binding WHERE binding_id = ?1",
    };
    return with_database_errors([&] {
        auto conn = kb.acquire();
        return conn->execute(kStatements[static_cast<int>(item)], {id});
    });
}

// Signatures count only if they own an entity, a metric or a join. One that has just synonyms or
// policy bindings is not listed, although it has rows in those tables.
std::vector<std::string> list_semantic_signatures_with_items(const KnowledgeBase& kb) {
    return with_database_errors([&] {
        auto conn = kb.acquire();
        // UNION drops duplicates across the three tables: a signature with two entities and one
        // metric appears once.
        auto stmt = conn->query(
            "SELECT DISTINCT schema_signature FROM (SELECT schema_signature FROM semantic_entity "
            "UNION SELECT schema_signature FROM semantic_metric UNION SELECT schema_signature FROM semantic_join) "
            "ORDER BY schema_signature");
        std::vector<std::string> out;
        while (stmt.next()) out.push_back(stmt.text("schema_signature"));
        return out;
    });
}

}  // namespace varnoth::memory
