// Schema retrieval: cuts a schema JSON text down to the tables and columns whose names, types and
// descriptions share words with a question, so the prompt carries what matters. Purely lexical and
// deterministic; never fails.
#pragma once
#include "common/json.hpp"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth::schema_rag {

struct SchemaRetrievalHints {
    std::string question;
    std::map<std::string, std::string> synonyms;  // term -> expansion text
    std::set<std::string> pinned_tables;
    std::set<std::string> pinned_columns;  // "table.column" or a bare column name
};

struct SchemaRetrievalResult {
    std::string schema_json;  // compact {"engine_kind", "tables"}
    std::string summary;
    std::vector<std::string> kept_tables;     // ranking order
    std::vector<std::string> dropped_tables;  // schema order
    std::map<std::string, std::string> reasons;

    // {"schema_json", "summary", "kept_tables", "dropped_tables", "reasons"}
    Json to_json() const;
};

struct ColumnEntry {
    std::string name;
    std::string data_type;
    std::set<std::string> tokens;
};

// Lower-cased pieces of ASCII letters and digits, at least three long, stop words left out.
std::set<std::string> tokenize(std::string_view text);

// 2 points for every question token among the column's tokens.
uint32_t score_column(const ColumnEntry& column, const std::set<std::string>& question_tokens);

// Keys, ids and time columns: kept in a pruned table even when the question does not name them.
bool is_structural_column(std::string_view name, std::string_view data_type);

SchemaRetrievalResult retrieve_schema_context(std::string_view schema_json, const SchemaRetrievalHints& hints);

}  // namespace varnoth::schema_rag
