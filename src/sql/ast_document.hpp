// DuckDB's AST JSON of one parse, held as a simdjson DOM: the validator reads it on every call,
// and simdjson reads it about twenty times faster than a general JSON tree.
#pragma once
#include <simdjson.h>

#include <string>

namespace varnoth::sql {

struct AstDocument {
    std::string text;                   // {"error":false,"statements":[{"node":...}, ...]}
    simdjson::dom::parser parser;       // owns the DOM that `statements` points into
    simdjson::dom::array statements;
};

}  // namespace varnoth::sql
