// The one place that turns a name or a value into SQL text. Every subsystem that builds SQL goes
// through these helpers instead of splicing, so a hostile name can never change what a query does.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace varnoth::sql {

enum class Dialect {
    DuckDb,      // local files, cloud storage, REST snapshots: the embedded engine
    PostgreSql,  // also Redshift
    Trino,
    BigQuery,
    MongoDb,     // the MongoDB engine's SQL subset, read with the generic (DuckDB) parser
    Spark,       // Spark SQL in generated PySpark programs: double quotes there are strings
};

// Maps an `engine_kind` ("postgresql", "bigquery", "local_stub"...) to its dialect; unknown kinds
// get the generic double-quote dialect.
Dialect dialect_for_engine_kind(std::string_view engine_kind);

// An identifier as one quoted name: "a""b" for DuckDB/PostgreSQL/Trino/MongoDB, `a\`b` for
// BigQuery, `a``b` for Spark. Throws InvalidInput for an empty name or a NUL byte.
std::string quote_identifier(Dialect dialect, std::string_view name);

// A dotted name part by part: ["sales", "orders"] -> "sales"."orders" (`sales`.`orders`).
std::string quote_qualified_name(Dialect dialect, const std::vector<std::string>& parts);

// A table name as the engine lists it, as one reference. PostgreSQL and Trino list "sales.orders"
// for schema and table, so a dotted name is quoted part by part there (unless a part is empty);
// BigQuery takes a whole path in backticks; DuckDB and MongoDB names are one identifier.
std::string quote_table_name(Dialect dialect, std::string_view name);

// A string literal: 'it''s' (PostgreSQL switches to E'...' when the text holds a backslash, so
// the value is the same whatever standard_conforming_strings says; BigQuery escapes with
// backslashes, Spark too). Throws InvalidInput for a NUL byte.
std::string quote_string_literal(Dialect dialect, std::string_view value);

}  // namespace varnoth::sql
