// DuckDB's AST JSON of one parse, held as a simdjson DOM: the validator reads it on every call,
// and simdjson reads it about twenty times faster than a general JSON tree.
#pragma once
#include <simdjson.h>

#include <string>
#include <string_view>

namespace varnoth::sql {

struct AstDocument {
    std::string text;                   // {"error":false,"statements":[{"node":...}, ...]}
    simdjson::dom::parser parser;       // owns the DOM that `statements` points into
    simdjson::dom::array statements;
};

// A node's text member, or "" when it has none.
inline std::string_view ast_text(simdjson::dom::element e, const char* key) {
    std::string_view v;
    return e.is_object() && e[key].get(v) == simdjson::SUCCESS ? v : std::string_view();
}

// A node's member when it is there and not null.
inline bool ast_member(simdjson::dom::element e, const char* key, simdjson::dom::element& out) {
    return e.is_object() && e[key].get(out) == simdjson::SUCCESS && !out.is_null();
}

}  // namespace varnoth::sql
