// The strings of a text as DuckDB's parse has them and as the lexer reads them: the lexer must read
// every string of DuckDB's parse where it starts, with the same text.
#pragma once
#include "sql/lexer.hpp"
#include "sql/parser.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace varnoth::testing {

inline void collect_parsed_strings(const Json& node, std::map<size_t, std::string>& out) {
    if (node.is_array()) {
        for (const Json& item : node) collect_parsed_strings(item, out);
        return;
    }
    if (!node.is_object()) return;
    if (node.value("class", "") == "CONSTANT" && node.contains("query_location") && node.contains("value") &&
        node["value"].is_object() && node["value"].value("type", Json::object()).value("id", "") == "VARCHAR" &&
        node["value"].contains("value") && node["value"]["value"].is_string()) {
        const uint64_t at = node["query_location"].get<uint64_t>();
        if (at != UINT64_MAX) out[at] = node["value"]["value"].get<std::string>();
    }
    for (const auto& [key, value] : node.items()) collect_parsed_strings(value, out);
}

// The text constants of every statement of `parsed` (which must hold its trees), by where DuckDB
// says each starts.
inline std::map<size_t, std::string> parsed_strings(const sql::ParsedSql& parsed) {
    std::map<size_t, std::string> strings;
    for (size_t i = 0; i < parsed.statement_count; ++i) collect_parsed_strings(parsed.node(i), strings);
    return strings;
}

// The first string of DuckDB's parse the lexer does not read where and as DuckDB does, as
// "at N: DuckDB's text"; empty when there is none. DuckDB places a string under a sign (-'a') at
// the sign, and parses the words TRUE and FALSE as the strings 't' and 'f' cast to BOOLEAN.
inline std::string misread_string(std::string_view sql, const sql::ParsedSql& parsed) {
    std::vector<sql::Token> tokens;
    sql::Lexer lexer(sql);
    for (sql::Token token; lexer.next(token);) tokens.push_back(token);
    for (const auto& [at, text] : parsed_strings(parsed)) {
        size_t i = 0;
        while (i < tokens.size() && tokens[i].begin < at) ++i;
        if (i < tokens.size() && tokens[i].begin == at &&
            ((text == "t" && sql::is_word(sql, tokens[i], "TRUE")) || (text == "f" && sql::is_word(sql, tokens[i], "FALSE"))))
            continue;
        while (i < tokens.size() && tokens[i].kind == sql::TokenKind::Symbol &&
               (sql[tokens[i].begin] == '-' || sql[tokens[i].begin] == '+'))
            ++i;
        const bool read = i < tokens.size() && tokens[i].kind == sql::TokenKind::String &&
                          sql::literal_text(sql, tokens[i]) == text;
        if (!read) return "at " + std::to_string(at) + ": " + text;
    }
    return {};
}

}  // namespace varnoth::testing
