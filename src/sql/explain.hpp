// An EXPLAIN read as DuckDB's grammar writes one: EXPLAIN [ANALYZE | ANALYSE] [VERBOSE] statement,
// EXPLAIN VERBOSE statement, or EXPLAIN (option [value], ...) statement.
#pragma once
#include <optional>
#include <string_view>

namespace varnoth::sql {

struct ExplainParts {
    bool analyze = false;  // it runs the statement it explains
    size_t statement = 0;  // where the explained statement starts in the text
};

// Nothing when the text is no EXPLAIN, or when its options are not of these forms.
std::optional<ExplainParts> explain_parts(std::string_view sql);

}  // namespace varnoth::sql
