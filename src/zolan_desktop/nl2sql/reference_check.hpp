// The table and column checks of validation: every table named in FROM/JOIN must be a schema
// table or a CTE, and every column that can be tied to a schema table must be one of its columns.
#pragma once
#include "nl2sql/schema_index.hpp"
#include "sql/ast_walk.hpp"

#include <optional>
#include <string>

namespace varnoth {

// "Unknown table reference(s): {}. Known schema tables include: {}" or nothing.
std::optional<std::string> unknown_tables_hint(const sql::QueryReferences& refs, const SchemaIndex& schema);

// "Unknown column reference(s): {}. Ensure columns exist in the selected schema tables." or nothing.
std::optional<std::string> unknown_columns_hint(const sql::QueryReferences& refs, const SchemaIndex& schema);

}  // namespace varnoth
