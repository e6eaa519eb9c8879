// Soft foreign keys guessed from column names alone, since engine schemas carry none: a column
// named after another table (customer_id -> customers.id) or a column name two tables share.
#pragma once
#include <string>
#include <vector>

namespace varnoth::graph_index {

struct InferredFk {
    std::string from_table;
    std::string from_column;
    std::string to_table;
    std::string to_column;
    std::string reason;
    float confidence = 0.0f;  // 0.75 for a name pattern, 0.5 for a shared column
};

// Reads {"tables": [{"name", "columns": [{"name"}]}]}. Name-pattern keys first, then shared
// columns; tables in input order. Never fails: unreadable text gives no keys.
std::vector<InferredFk> infer_soft_fks(const std::string& schema_json);

}  // namespace varnoth::graph_index
