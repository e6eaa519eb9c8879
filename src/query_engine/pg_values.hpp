// Turns one PostgreSQL value in text format into a JSON value, by the column's type OID.
//
//   INT2/INT4/INT8                     integer
//   FLOAT4/FLOAT8/NUMERIC              number (a double); NaN and infinities become null
//   BOOL                               true/false
//   JSON/JSONB                         the JSON value itself
//   arrays of the types above, text,   a JSON array (nested for several dimensions; a lower
//   dates, times and UUIDs             bound other than 1 is dropped), elements converted alike
//   anything else (text, dates, times,  the server's text form
//   timestamps, UUIDs, intervals, ...)
//
// NUMERIC stays a double: results are consumed as JSON numbers by the page, charts and tools,
// which read every number as a double anyway; exact digits live on in the text of SQL casts.
// SQL NULL is null everywhere, and a value that does not read as its kind becomes null.
#pragma once
#include "common/json.hpp"

#include <nlohmann/json.hpp>

#include <string_view>

namespace varnoth {

using PgOid = unsigned int;

// Throws Error for an array text nesting past what any PostgreSQL server sends.
Json pg_value_to_json(PgOid type, std::string_view text);

// True when pg_value_to_json gives a value of this type as its text unchanged (a JSON string).
bool pg_value_is_its_text(PgOid type);

}  // namespace varnoth
