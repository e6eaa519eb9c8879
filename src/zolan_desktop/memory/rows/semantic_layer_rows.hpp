// Records of the five semantic-layer tables and the bundle that carries all five lists of one
// schema signature. All are written as JSON with snake_case keys.
#pragma once
#include "zolan_desktop/memory/row_record.hpp"

#include <optional>
#include <string>
#include <vector>

namespace varnoth::memory {

class Connection;

struct SemanticEntityRow {
    std::string entity_id;
    std::string schema_signature;
    std::string name;
    std::string table_binding;
    std::optional<std::string> grain;
    std::optional<std::string> description;
    std::string created_at;
    std::string updated_at;

    static const RecordSchema<SemanticEntityRow>& schema();
};

struct SemanticMetricRow {
    std::string metric_id;
    std::string schema_signature;
    std::string name;
    std::string expression_sql;
    std::optional<std::string> grain;
    std::optional<std::string> dialect;
    std::optional<std::string> entity_id;
    std::optional<std::string> description;
    std::string created_at;
    std::string updated_at;

    static const RecordSchema<SemanticMetricRow>& schema();
};

struct SemanticJoinRow {
    std::string join_id;
    std::string schema_signature;
    std::string left_table;
    std::string left_key;
    std::string right_table;
    std::string right_key;
    std::string cardinality;
    std::optional<std::string> description;
    std::string created_at;
    std::string updated_at;

    static const RecordSchema<SemanticJoinRow>& schema();
};

struct SemanticSynonymRow {
    std::string synonym_id;
    std::string schema_signature;
    std::string term;
    std::string canonical;
    std::optional<std::string> scope;  // absent = applies everywhere
    std::string created_at;
    std::string updated_at;

    static const RecordSchema<SemanticSynonymRow>& schema();
};

struct SemanticPolicyBindingRow {
    std::string binding_id;
    std::string schema_signature;
    std::string table_name;
    std::string column_name;
    std::string policy_tag;
    std::string treatment;
    std::optional<std::string> note;
    std::string created_at;
    std::string updated_at;

    static const RecordSchema<SemanticPolicyBindingRow>& schema();
};

// The semantic layer of one schema signature; a signature without rows has five empty lists.
struct SemanticLayerBundle {
    std::string schema_signature;
    std::vector<SemanticEntityRow> entities;             // by name
    std::vector<SemanticMetricRow> metrics;              // by name
    std::vector<SemanticJoinRow> joins;                  // by left_table, right_table
    std::vector<SemanticSynonymRow> synonyms;            // by term
    std::vector<SemanticPolicyBindingRow> policy_bindings;  // by table_name, column_name

    static const RecordSchema<SemanticLayerBundle>& schema();
};

// Reads the five tables for one schema signature, each list in its order above. Text is ordered
// by its bytes (SQLite's binary collation): "Zeta" comes before "alpha".
SemanticLayerBundle read_semantic_layer_bundle(Connection& conn, const std::string& schema_signature);

}  // namespace varnoth::memory
