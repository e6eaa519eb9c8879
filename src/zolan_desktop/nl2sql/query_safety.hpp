// Model-written SQL may read only the connected source's tables. A query can still reach files or
// other systems through functions (read_text('/home/u/.ssh/id_rsa'), pg_read_file, dblink) or a
// path in FROM; those are refused here, besides the engines' own sandboxes.
#pragma once
#include "sql/ast_walk.hpp"

#include <optional>
#include <string>

namespace varnoth {

// The refusal message for the first such reference, or nothing.
std::optional<std::string> refuse_outside_sources(const sql::QueryReferences& refs);

}  // namespace varnoth
