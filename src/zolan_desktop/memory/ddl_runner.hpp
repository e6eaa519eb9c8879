// Running the named DDL statements of memory/schema on one connection.
#pragma once
#include "memory/connection.hpp"

#include <initializer_list>
#include <string_view>

namespace varnoth::memory {

// Runs the statements of these names in order; the first failure propagates unchanged and
// nothing after it runs.
void run_ddl(Connection& conn, std::initializer_list<std::string_view> names);

// Runs statements that bring older files up to date (ADD COLUMN, RENAME COLUMN). On a file that
// already has the change they fail, and that is expected: failures are discarded.
void run_tolerant(Connection& conn, std::initializer_list<std::string_view> sqls);

// True when the table has a column of exactly this name; a failed read counts as no columns.
bool table_has_column(Connection& conn, std::string_view table, std::string_view column);

}  // namespace varnoth::memory
