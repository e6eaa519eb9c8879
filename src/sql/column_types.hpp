// Column types as the engines spell them, read as one canonical type: BigQuery's INT64 and
// INTEGER, PostgreSQL's int4 and integer, DuckDB's VARCHAR and STRING and the embedded engine's
// Arrow names (Int64, Utf8) are each one type, so a change between two spellings is no change.
// A name that means different types on different engines (FLOAT, INTEGER) is read for the engine
// that wrote it. Every check that compares column types goes through here.
#pragma once
#include "sql/quoting.hpp"

#include <string>
#include <string_view>

namespace varnoth::sql {

// Types of one family hold each other's values when the width grows.
enum class TypeFamily { None, Integer, Decimal, Text };

struct ColumnType {
    // "bigint", "double", "varchar", "decimal(10,2)", ...; a type this reader does not know is its
    // text lower-cased with its blanks collapsed, so it still equals its own spelling.
    std::string name;
    TypeFamily family = TypeFamily::None;
    int width = 0;  // within the family, narrow to wide

    bool operator==(const ColumnType&) const = default;
};

// `type` as `dialect`'s engine writes it (its schema listing, or a person writing for it).
ColumnType canonical_type(std::string_view type, Dialect dialect);

// The same type, or a wider one of its family. A narrowing (bigint to integer, double to real,
// decimal to real) can lose values; a move between families (integer to text) is never kept.
bool keeps_or_widens(const ColumnType& from, const ColumnType& to);

}  // namespace varnoth::sql
