// Shadow validation: does a SQL text plan against a schema, without touching any data? A
// throw-away sandboxed session gets one empty table per table of the schema, and the SQL is
// bound and planned there but never executed.
#pragma once
#include "common/json.hpp"
#include "query_engine/records.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace varnoth {

class QueryEngine;

struct ShadowValidationOk {
    std::vector<std::string> validated_against_tables;  // names as given, in schema order
    std::string plan_summary;                           // the plan's root operator, one line

    Json to_json() const;
};

enum class ShadowValidationErrorKind { ParseError, PlanningError, SessionInitFailed };

struct ShadowValidationError {
    std::string message;
    std::optional<std::string> sql_excerpt;  // the first non-blank line, at most 120 bytes + "…"
    ShadowValidationErrorKind kind;

    Json to_json() const;  // keys message, sql_excerpt (left out when absent), kind
};

using ShadowValidationOutcome = std::variant<ShadowValidationOk, ShadowValidationError>;

// Plans `sql` against empty tables shaped like `schema`.
ShadowValidationOutcome validate_sql_against_schema(std::string_view sql, const SchemaInfo& schema);

// The same against the schema of `engine`; a missing engine or a failing schema request gives
// session_init_failed.
ShadowValidationOutcome validate_sql_against_engine(const QueryEngine* engine, std::string_view sql);

// The Arrow type a column's type text maps to (Int64, Float64, Boolean, Date32,
// Time64(Microsecond), Timestamp(Microsecond, None) or Utf8), by the first matching rule on the
// ASCII-lower-cased text.
std::string shadow_arrow_type(std::string_view data_type);

// The first non-blank line of `sql`, trimmed, cut to 120 bytes (never inside a character) with
// "…" added when longer; nullopt when every line is blank.
std::optional<std::string> sql_excerpt(std::string_view sql);

}  // namespace varnoth
