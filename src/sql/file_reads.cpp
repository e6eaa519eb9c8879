#include "sql/file_reads.hpp"

#include "common/error.hpp"
#include "sql/ast_document.hpp"
#include "sql/lexer.hpp"
#include "sql/parser.hpp"
#include "sql/text_case.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace varnoth::sql {
namespace {

using simdjson::dom::element;

// SQL handed to query(...) may itself call query(...).
constexpr int kMaxNestedQueries = 8;

// Functions whose first argument is SQL that DuckDB binds, which reads the files it names:
// query() runs it, json_serialize_plan plans it.
bool binds_sql_text(std::string_view name) { return name == "query" || name == "json_serialize_plan"; }

constexpr std::array<std::string_view, 19> kReaders = {
    "read_csv", "read_csv_auto", "sniff_csv",
    "read_json", "read_json_auto", "read_ndjson", "read_ndjson_auto",
    "read_json_objects", "read_json_objects_auto", "read_ndjson_objects",
    "read_parquet", "parquet_scan", "parquet_metadata", "parquet_schema", "parquet_file_metadata",
    "parquet_kv_metadata", "parquet_bloom_probe",
    "read_text", "read_blob"};


// A constant's value as text; nothing for NULL or what is not a constant.
std::optional<std::string> constant_text(element e, bool strings_only) {
    element value, inner;
    if (ast_text(e, "class") != "CONSTANT" || !ast_member(e, "value", value)) return std::nullopt;
    bool is_null = false;
    if (value["is_null"].get(is_null) == simdjson::SUCCESS && is_null) return std::nullopt;
    if (!ast_member(value, "value", inner)) return std::nullopt;
    std::string_view s;
    if (inner.get(s) == simdjson::SUCCESS) return std::string(s);
    if (strings_only) return std::nullopt;
    int64_t i;
    if (inner.get(i) == simdjson::SUCCESS) return std::to_string(i);
    uint64_t u;
    if (inner.get(u) == simdjson::SUCCESS) return std::to_string(u);
    bool b;
    if (inner.get(b) == simdjson::SUCCESS) return std::string(b ? "true" : "false");
    return std::nullopt;
}

std::string described(element e) {
    const std::string_view cls = ast_text(e, "class");
    if (cls == "COLUMN_REF") return "a column";
    if (cls == "PARAMETER") return "a parameter";
    if (cls == "SUBQUERY") return "a subquery";
    return "an expression";
}

// The paths a path argument writes: a text literal or a list of them.
void take_paths(element argument, FileRead& read) {
    if (ast_text(argument, "class") == "CONSTANT") {
        if (auto path = constant_text(argument, true)) read.paths.push_back(*path);
        return;
    }
    element items;
    if (ast_text(argument, "class") == "FUNCTION" && ast_text(argument, "function_name") == "list_value" &&
        ast_member(argument, "children", items) && items.is_array()) {
        for (element item : items.get_array()) {
            auto path = constant_text(item, true);
            if (!path) {
                read.paths.clear();
                read.not_literal = "a list that is not all text literals";
                return;
            }
            read.paths.push_back(*path);
        }
        return;
    }
    read.not_literal = described(argument);
}

struct Walk {
    std::vector<FileRead>& out;
    int nesting;

    void function(element call) {
        const std::string name = lower_unicode(ast_text(call, "function_name"));
        const bool query_text = binds_sql_text(name), table_names = name == "query_table";
        if (!reads_files(name) && !query_text && !table_names && name != "json_execute_serialized_sql") return;
        FileRead read;
        read.function = table_names ? "" : name;
        if (name == "json_execute_serialized_sql") {
            read.function = name;
            read.not_literal = "a serialized query";
            out.push_back(std::move(read));
            return;
        }
        element children;
        bool positional_seen = false;
        if (ast_member(call, "children", children) && children.is_array()) {
            for (element child : children.get_array()) {
                const std::string_view alias = ast_text(child, "alias");
                element left, right;
                if (!alias.empty()) {
                    read.options[lower_unicode(alias)] = constant_text(child, false);
                } else if (ast_text(child, "class") == "COMPARISON" && ast_member(child, "left", left) &&
                           ast_text(left, "class") == "COLUMN_REF" && ast_member(child, "right", right)) {
                    element names;
                    std::string_view option;
                    if (ast_member(left, "column_names", names) && names.is_array() && names.get_array().size() == 1 &&
                        names.get_array().at(0).get(option) == simdjson::SUCCESS)
                        read.options[lower_unicode(option)] = constant_text(right, false);
                } else if (!positional_seen) {
                    positional_seen = true;
                    take_paths(child, read);
                }
            }
        }
        if (!query_text) {
            out.push_back(std::move(read));
            return;
        }
        if (!read.not_literal.empty() || nesting >= kMaxNestedQueries) {
            read.function = name;
            if (read.not_literal.empty()) read.not_literal = "a query() nested too deep";
            out.push_back(std::move(read));
            return;
        }
        for (const std::string& text : read.paths)
            for (FileRead& inner : name_reads(text, nesting + 1)) out.push_back(std::move(inner));
    }

    void tree(element root) {
        std::vector<element> todo{root};
        while (!todo.empty()) {
            const element e = todo.back();
            todo.pop_back();
            if (e.is_array()) {
                for (element item : e.get_array()) todo.push_back(item);
                continue;
            }
            if (!e.is_object()) continue;
            if (ast_text(e, "class") == "FUNCTION") function(e);
            if (ast_text(e, "type") == "BASE_TABLE") {
                std::string name;
                for (const char* part : {"catalog_name", "schema_name", "table_name"}) {
                    const std::string_view text = ast_text(e, part);
                    if (text.empty()) continue;
                    if (!name.empty()) name += '.';
                    name += text;
                }
                if (!name.empty()) out.push_back(FileRead{"", {name}, "", {}});
            }
            for (auto [key, value] : e.get_object())
                if (value.is_object() || value.is_array()) todo.push_back(value);
        }
    }

    static std::vector<FileRead> name_reads(std::string_view sql, int nesting);
};

// The next piece of code from `i`: its start and end, and whether it is a '...' literal, a "..."
// name, a word or another byte. False at the end.
enum class Token { Text, Name, Word, Byte };
bool next_token(std::string_view sql, size_t& i, size_t& start, size_t& end, Token& kind) {
    i = skip_space_and_comments(sql, i);
    if (i >= sql.size()) return false;
    start = i;
    const char c = sql[i];
    if (c == '\'' || c == '"') {
        end = skip_quoted(sql, i, c);
        if (end == std::string_view::npos) end = sql.size();
        kind = c == '\'' ? Token::Text : Token::Name;
    } else if (c == '$' && skip_dollar_string(sql, i) != std::string_view::npos) {
        end = skip_dollar_string(sql, i);
        kind = Token::Text;
    } else if (is_word_byte(c)) {
        end = i + 1;
        while (end < sql.size() && is_word_byte(sql[end])) ++end;
        kind = Token::Word;
    } else {
        end = i + 1;
        kind = Token::Byte;
    }
    i = end;
    return true;
}

// A quoted token's text, its quotes removed and doubled quotes undone.
std::string unquoted(std::string_view token) {
    if (token.empty()) return {};
    if (token[0] == '$') {
        const size_t tag = token.find('$', 1);
        return std::string(token.substr(tag + 1, token.size() - 2 * (tag + 1)));
    }
    const char quote = token[0];
    std::string out;
    for (size_t i = 1; i + 1 < token.size(); ++i) {
        out += token[i];
        if (token[i] == quote && token[i + 1] == quote) ++i;
    }
    return out;
}

// Whether the next piece of code after `i` is an opening parenthesis.
bool opens_call(std::string_view sql, size_t i) {
    size_t s = 0, e = 0;
    Token next;
    return next_token(sql, i, s, e, next) && sql[s] == '(';
}

// A word or a quoted name that names a function (DuckDB finds "READ_JSON" as read_json).
std::string function_name(std::string_view token, Token kind) {
    return lower_unicode(kind == Token::Name ? unquoted(token) : std::string(token));
}

// Names in a statement that has no AST: every call of a reading function with its first
// argument, and every other quoted text, which may be a file a FROM reads.
std::vector<FileRead> token_reads(std::string_view sql) {
    std::vector<FileRead> out;
    size_t i = 0, start = 0, end = 0;
    Token kind;
    while (next_token(sql, i, start, end, kind)) {
        const std::string_view token = sql.substr(start, end - start);
        if (kind == Token::Text || (kind == Token::Name && !opens_call(sql, i))) {
            out.push_back(FileRead{"", {unquoted(token)}, "", {}});
            continue;
        }
        if (kind != Token::Word && kind != Token::Name) continue;
        const std::string name = function_name(token, kind);
        const bool query_call = binds_sql_text(name) || name == "query_table" || name == "json_execute_serialized_sql";
        if (!reads_files(name) && !query_call) continue;
        size_t after = i, s = 0, e = 0;
        Token next;
        if (!next_token(sql, after, s, e, next) || sql[s] != '(') continue;
        FileRead read{name, {}, "", {}};
        size_t at = after;
        if (!next_token(sql, at, s, e, next)) continue;
        const auto literal_ends = [&](size_t from) {
            size_t look = from, ls = 0, le = 0;
            Token t;
            return next_token(sql, look, ls, le, t) && (sql[ls] == ',' || sql[ls] == ')' || sql[ls] == ']');
        };
        if (next == Token::Text && literal_ends(at)) {
            read.paths.push_back(unquoted(sql.substr(s, e - s)));
            i = at;
        } else if (sql[s] == '[') {
            // ['a', 'b']: text literals and commas up to the bracket.
            bool literal = true;
            while (literal && next_token(sql, at, s, e, next) && sql[s] != ']') {
                if (next == Token::Text) read.paths.push_back(unquoted(sql.substr(s, e - s)));
                else if (sql[s] != ',') literal = false;
            }
            if (literal) {
                i = at;
            } else {
                read.paths.clear();
                read.not_literal = "a list that is not all text literals";
            }
        } else if (sql[s] != ')') {
            read.not_literal = "what the statement's text does not show as a literal";
        }
        // The SQL of query() is not named here: the statement is refused or explained, not run.
        if (binds_sql_text(name) || name == "json_execute_serialized_sql") {
            read.paths.clear();
            read.not_literal = binds_sql_text(name) ? "SQL text in a statement of this kind" : "a serialized query";
        }
        if (name == "query_table") read.function.clear();
        out.push_back(std::move(read));
    }
    return out;
}

std::vector<FileRead> Walk::name_reads(std::string_view sql, int nesting) {
    ParsedSql parsed;
    try {
        parsed = parse_sql(sql);
    } catch (const Error&) {
        return token_reads(sql);  // an AST too deep to read back
    }
    if (!parsed.ok()) return {};
    if (!parsed.ast) return token_reads(sql);
    std::vector<FileRead> out;
    Walk walk{out, nesting};
    for (element statement : parsed.ast->statements) walk.tree(statement);
    return out;
}

// A text without quotes or the start of any function that reads files or SQL names nothing, and
// is not parsed: most queries are plain ones over the tables.
bool may_name_files(std::string_view sql, const std::vector<std::string_view>& functions) {
    if (sql.find_first_of("'\"$") != std::string_view::npos) return true;
    const std::string lowered = lower_unicode(sql);
    for (std::string_view word : {"read_", "parquet_", "sniff_csv", "query", "json_serialize_plan"})
        if (lowered.find(word) != std::string::npos) return true;
    for (std::string_view f : functions)
        if (lowered.find(f) != std::string::npos) return true;
    return false;
}

}  // namespace

bool reads_files(std::string_view name) {
    for (std::string_view reader : kReaders)
        if (reader == name) return true;
    return false;
}

std::vector<FileRead> name_file_reads(std::string_view sql) {
    if (!may_name_files(sql, {"json_execute_serialized_sql"})) return {};
    return Walk::name_reads(sql, 0);
}

std::vector<CallArguments> function_calls(std::string_view sql, const std::vector<std::string_view>& functions) {
    std::vector<CallArguments> calls;
    if (!may_name_files(sql, functions)) return calls;
    const auto watched = [&](const std::string& name) {
        return std::find(functions.begin(), functions.end(), name) != functions.end();
    };
    ParsedSql parsed;
    try {
        parsed = parse_sql(sql);
    } catch (const Error&) {
        parsed = ParsedSql{};  // an AST too deep to read back: read by tokens
    }
    if (!parsed.ok()) return calls;  // DuckDB refuses it before running anything
    if (parsed.ast) {
        std::vector<element> todo;
        for (element statement : parsed.ast->statements) todo.push_back(statement);
        while (!todo.empty()) {
            const element e = todo.back();
            todo.pop_back();
            if (e.is_array()) {
                for (element item : e.get_array()) todo.push_back(item);
            } else if (e.is_object()) {
                if (const std::string_view name = ast_text(e, "function_name"); !name.empty()) {
                    CallArguments call{lower_unicode(name), {}};
                    element children;
                    if (watched(call.name) && ast_member(e, "children", children) && children.is_array())
                        for (element child : children.get_array()) call.arguments.push_back(constant_text(child, true));
                    if (watched(call.name)) calls.push_back(std::move(call));
                }
                for (auto [key, value] : e.get_object())
                    if (value.is_object() || value.is_array()) todo.push_back(value);
            }
        }
        return calls;
    }
    // No AST: every word or quoted name followed by an opening parenthesis, with the arguments
    // that are one text literal each.
    size_t i = 0, start = 0, end = 0;
    Token kind;
    while (next_token(sql, i, start, end, kind)) {
        if ((kind != Token::Word && kind != Token::Name) || !opens_call(sql, i)) continue;
        CallArguments call{function_name(sql.substr(start, end - start), kind), {}};
        if (!watched(call.name)) continue;
        size_t at = i, s = 0, e = 0;
        Token t;
        next_token(sql, at, s, e, t);  // the parenthesis
        int depth = 0;
        std::optional<std::string> literal;
        size_t pieces = 0;
        while (next_token(sql, at, s, e, t)) {
            const char c = sql[s];
            if (depth == 0 && (c == ',' || c == ')')) {
                if (pieces) call.arguments.push_back(pieces == 1 ? literal : std::nullopt);
                if (c == ')') break;
                literal.reset();
                pieces = 0;
                continue;
            }
            if (t == Token::Byte && (c == '(' || c == '[' || c == '{')) ++depth;
            if (t == Token::Byte && (c == ')' || c == ']' || c == '}')) --depth;
            if (++pieces == 1 && t == Token::Text) literal = unquoted(sql.substr(s, e - s));
        }
        calls.push_back(std::move(call));
    }
    return calls;
}

std::vector<std::string> functions_called(std::string_view sql, const std::vector<std::string_view>& functions) {
    std::vector<std::string> called;
    for (CallArguments& call : function_calls(sql, functions))
        if (std::find(called.begin(), called.end(), call.name) == called.end()) called.push_back(std::move(call.name));
    return called;
}

}  // namespace varnoth::sql
