// The column type text the embedded engines report: the Arrow name of the type the embedded
// engine's value would travel as (Int64, Utf8, Decimal128(10, 2), Timestamp(Microsecond, None)),
// so schema listings read the same whatever engine produced them.
#pragma once
#include <duckdb.h>

#include <string>

namespace varnoth::embedded {

std::string arrow_type_name(duckdb_logical_type type);

}  // namespace varnoth::embedded
