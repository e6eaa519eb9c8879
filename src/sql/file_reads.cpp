#include "sql/file_reads.hpp"

#include "common/error.hpp"
#include "sql/ast_document.hpp"
#include "sql/lexer.hpp"
#include "sql/text_case.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <string>

namespace varnoth::sql {
namespace {

using simdjson::dom::element;

// SQL handed to query(...) may itself call query(...).
constexpr int kMaxNestedQueries = 8;

// Functions whose first argument is SQL that DuckDB binds, which reads the files it names:
// query() runs it, json_serialize_plan plans it.
bool binds_sql_text(std::string_view name) { return name == "query" || name == "json_serialize_plan"; }

// Functions whose first argument is a table's name, which DuckDB may read as a file as a FROM
// would: query_table, and the histogram macros over it.
bool reads_table_by_name(std::string_view name) {
    return name == "query_table" || name == "histogram" || name == "histogram_values";
}

constexpr std::string_view kSerializedQuery = "json_execute_serialized_sql";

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

// Calls `visit` on every object node of the statements' trees.
void for_each_node(const ParsedSql& parsed, const std::function<void(element)>& visit) {
    std::vector<element> todo;
    for (element statement : parsed.ast->statements) todo.push_back(statement);
    while (!todo.empty()) {
        const element e = todo.back();
        todo.pop_back();
        if (e.is_array()) {
            for (element item : e.get_array()) todo.push_back(item);
            continue;
        }
        if (!e.is_object()) continue;
        visit(e);
        for (auto [key, value] : e.get_object())
            if (value.is_object() || value.is_array()) todo.push_back(value);
    }
}

// Where SQL handed to query(...) is read: by its trees alone, or as a script.
enum class Road { Trees, Script };

// `handed_to`: the function the SQL is handed to, when it is.
std::vector<FileRead> reads_of_text(std::string_view sql, Road road, int nesting, std::string_view handed_to = {});
std::vector<CallArguments> calls_of_text(std::string_view sql, Road road, int nesting,
                                         const std::vector<std::string_view>& functions);

// The parse of SQL handed to a function, which must have trees on the trees' road.
ParsedSql parse_handed_sql(std::string_view sql, std::string_view function) {
    ParsedSql parsed = parse_sql_as_written(sql);
    if (!parsed.ok() || !parsed.ast)
        throw Error(std::string(function) +
                    " is given SQL that cannot be read before it runs: write a query whose files can be checked");
    return parsed;
}

struct TreeWalk {
    std::vector<FileRead>& out;
    Road road;
    int nesting;

    void function(element call) {
        const std::string name = lower_unicode(ast_text(call, "function_name"));
        const bool query_text = binds_sql_text(name), table_name = reads_table_by_name(name);
        if (!reads_files(name) && !query_text && !table_name && name != kSerializedQuery) return;
        FileRead read;
        read.function = table_name ? "" : name;
        if (name == kSerializedQuery) {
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
        // A histogram's source may be given by its parameter's name.
        if (table_name && !positional_seen && read.options.count("source")) {
            if (const auto& source = read.options["source"]) read.paths.push_back(*source);
            else read.not_literal = "an expression";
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
            for (FileRead& inner : reads_of_text(text, road, nesting + 1, name)) out.push_back(std::move(inner));
    }

    void node(element e) {
        if (ast_text(e, "class") == "FUNCTION") function(e);
        if (ast_text(e, "type") != "BASE_TABLE") return;
        std::string name;
        for (const char* part : {"catalog_name", "schema_name", "table_name"}) {
            const std::string_view text = ast_text(e, part);
            if (text.empty()) continue;
            if (!name.empty()) name += '.';
            name += text;
        }
        if (!name.empty()) out.push_back(FileRead{"", {name}, "", {}});
    }

    void trees(const ParsedSql& parsed) {
        for_each_node(parsed, [this](element e) { node(e); });
    }
};

// A statement's tokens, read once.
std::vector<Token> tokens_of(std::string_view sql) {
    std::vector<Token> tokens;
    Lexer lexer(sql);
    for (Token token; lexer.next(token);) tokens.push_back(token);
    return tokens;
}

// A literal's text; what it cannot read is not named, it is refused.
std::string literal_or_refuse(std::string_view sql, const Token& token) {
    std::optional<std::string> text = literal_text(sql, token);
    if (!text)
        throw Error("The statement holds a literal that cannot be read before it runs (" +
                    std::string(token.text(sql).substr(0, 40)) + "), so what it reads cannot be checked");
    return *text;
}

// A word or a quoted name that names a function (DuckDB finds "READ_JSON" as read_json).
std::string function_name(std::string_view sql, const Token& token) {
    return lower_unicode(token.kind == TokenKind::Name ? literal_or_refuse(sql, token) : std::string(token.text(sql)));
}

// The options of COPY ... FROM the file checks read, as read_of reads a reader's: the format and
// compression it is read by, what the CSV check counts by (and the comment lines it passes over,
// and the encoding its bytes are read in), and the buffers a compressed file is read in.
const std::set<std::string, std::less<>> kCopyOptionsChecked = {
    "format", "compression", "quote", "comment", "escape", "encoding", "skip", "sample_size", "buffer_size",
    "max_line_size", "maximum_line_size"};

// COPY table FROM 'file' (FORMAT ..., DELIMITER ...): the file, and the options that pick and
// steer its reader, as far as the statement writes them as literals.
void copy_source(std::string_view sql, const std::vector<Token>& tokens, size_t begin, size_t end,
                 std::vector<FileRead>& out) {
    if (begin >= end || !is_word(sql, tokens[begin], "COPY")) return;
    int depth = 0;
    size_t from = end;
    for (size_t i = begin + 1; i < end && from == end; ++i) {
        if (is_symbol(sql, tokens[i], '(')) ++depth;
        if (is_symbol(sql, tokens[i], ')')) --depth;
        if (depth == 0 && is_word(sql, tokens[i], "FROM")) from = i;
    }
    if (from + 1 >= end || is_word(sql, tokens[from + 1], "DATABASE")) return;
    FileRead read{"copy", {}, "", {}};
    const Token& source = tokens[from + 1];
    if (source.kind == TokenKind::String) {
        read.paths.push_back(literal_or_refuse(sql, source));
    } else if (is_symbol(sql, source, '(')) {
        read.not_literal = "an expression";
    } else {
        return;  // STDIN
    }
    for (size_t i = from + 2; i + 1 < end; ++i) {
        if (tokens[i].kind != TokenKind::Word) continue;
        const std::string option = lower_unicode(tokens[i].text(sql));
        const bool delimiter = option == "delimiter" || option == "delim" || option == "sep";
        if (!delimiter && !kCopyOptionsChecked.contains(option)) continue;
        size_t value = i + 1;
        if (value < end && (is_word(sql, tokens[value], "AS") || is_symbol(sql, tokens[value], '='))) ++value;
        // A count may be negative (SAMPLE_SIZE -1: every record).
        const bool negative = value + 1 < end && is_symbol(sql, tokens[value], '-') &&
                              tokens[value + 1].kind == TokenKind::Number;
        if (negative) ++value;
        std::optional<std::string> text;
        const TokenKind kind = value < end ? tokens[value].kind : TokenKind::Word;
        if (value < end && (kind == TokenKind::String || kind == TokenKind::Word || kind == TokenKind::Number) &&
            !(value + 1 < end && is_symbol(sql, tokens[value + 1], '(')))
            text = kind == TokenKind::String ? literal_or_refuse(sql, tokens[value])
                                             : (negative ? "-" : "") + std::string(tokens[value].text(sql));
        read.options[delimiter ? "delim" : option] = text;
    }
    out.push_back(std::move(read));
}

// Names in a statement that has no tree: every call of a reading function with its first
// argument, every other quoted text, which may be a file a FROM reads, and COPY's source.
std::vector<FileRead> token_reads(std::string_view sql) {
    std::vector<FileRead> out;
    const std::vector<Token> tokens = tokens_of(sql);
    const auto opens_call = [&](size_t i) { return i + 1 < tokens.size() && is_symbol(sql, tokens[i + 1], '('); };
    size_t statement = 0;
    for (size_t i = 0; i <= tokens.size(); ++i) {
        if (i == tokens.size() || is_symbol(sql, tokens[i], ';')) {
            copy_source(sql, tokens, statement, i, out);
            statement = i + 1;
        }
    }
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token& token = tokens[i];
        if (token.kind == TokenKind::String || (token.kind == TokenKind::Name && !opens_call(i))) {
            out.push_back(FileRead{"", {literal_or_refuse(sql, token)}, "", {}});
            continue;
        }
        if (token.kind != TokenKind::Word && token.kind != TokenKind::Name) continue;
        const std::string name = function_name(sql, token);
        if (name == kSerializedQuery) {
            out.push_back(FileRead{name, {}, "a serialized query", {}});
            continue;
        }
        if ((!reads_files(name) && !binds_sql_text(name) && !reads_table_by_name(name)) || !opens_call(i)) continue;
        FileRead read{reads_table_by_name(name) ? "" : name, {}, "", {}};
        size_t at = i + 2;
        const auto ends_argument = [&](size_t k) {
            return k < tokens.size() && (is_symbol(sql, tokens[k], ',') || is_symbol(sql, tokens[k], ')') ||
                                         is_symbol(sql, tokens[k], ']'));
        };
        if (at < tokens.size() && tokens[at].kind == TokenKind::String && ends_argument(at + 1)) {
            read.paths.push_back(literal_or_refuse(sql, tokens[at]));
            i = at;
        } else if (at < tokens.size() && is_symbol(sql, tokens[at], '[')) {
            // ['a', 'b']: text literals and commas up to the bracket.
            bool literal = true;
            for (++at; literal && at < tokens.size() && !is_symbol(sql, tokens[at], ']'); ++at) {
                if (tokens[at].kind == TokenKind::String) read.paths.push_back(literal_or_refuse(sql, tokens[at]));
                else if (!is_symbol(sql, tokens[at], ',')) literal = false;
            }
            if (literal) {
                i = at;
            } else {
                read.paths.clear();
                read.not_literal = "a list that is not all text literals";
            }
        } else if (!(at < tokens.size() && is_symbol(sql, tokens[at], ')'))) {
            read.not_literal = "what the statement's text does not show as a literal";
        }
        // The SQL of query() is not named here: the statement is refused or explained, not run.
        if (binds_sql_text(name)) {
            read.paths.clear();
            read.not_literal = "SQL text in a statement of this kind";
        }
        out.push_back(std::move(read));
    }
    return out;
}

// IMPORT DATABASE runs the statements of the files it names; DuckDB reads them when it splits the
// text into statements, before any could be checked.
void refuse_imports(std::string_view sql) {
    const std::vector<Token> tokens = tokens_of(sql);
    for (size_t i = 0; i < tokens.size(); ++i) {
        const bool import = is_word(sql, tokens[i], "IMPORT") && i + 1 < tokens.size() &&
                            is_word(sql, tokens[i + 1], "DATABASE");
        if (import || ((tokens[i].kind == TokenKind::Word || tokens[i].kind == TokenKind::Name) &&
                       function_name(sql, tokens[i]) == "import_database"))
            throw Error(std::string(import ? "IMPORT DATABASE" : "import_database") +
                        " is not run here: it runs the statements of the files it names, which cannot be checked "
                        "before they run");
    }
}

// The parse of a script's text. An AST too deep to read back is none: the tokens read it.
ParsedSql parse_script(std::string_view sql) {
    ParsedSql parsed;
    try {
        parsed = parse_sql_as_written(sql);
    } catch (const Error&) {
        parsed = ParsedSql{};
        parsed.statement_count = 1;
    }
    if (!parsed.ok()) throw Error("Parser Error: " + *parsed.syntax_error);
    return parsed;
}

std::vector<FileRead> reads_of_text(std::string_view sql, Road road, int nesting, std::string_view handed_to) {
    std::vector<FileRead> out;
    if (road == Road::Trees) {
        TreeWalk{out, road, nesting}.trees(parse_handed_sql(sql, handed_to));
        return out;
    }
    refuse_imports(sql);
    const ParsedSql parsed = parse_script(sql);
    if (!parsed.ast) return token_reads(sql);
    TreeWalk{out, road, nesting}.trees(parsed);
    return out;
}

// A text without quotes or the start of any function that reads files or SQL names nothing, and
// is not parsed: most queries are plain ones over the tables.
bool may_name_files(std::string_view sql, const std::vector<std::string_view>& functions) {
    if (sql.find_first_of("'\"$") != std::string_view::npos) return true;
    const std::string lowered = lower_unicode(sql);
    for (std::string_view word : {"read_", "parquet_", "sniff_csv", "query", "json_serialize_plan", "histogram",
                                  "json_execute_serialized_sql", "import"})
        if (lowered.find(word) != std::string::npos) return true;
    for (std::string_view f : functions)
        if (lowered.find(f) != std::string::npos) return true;
    return false;
}

bool watched(const std::vector<std::string_view>& functions, std::string_view name) {
    return std::find(functions.begin(), functions.end(), name) != functions.end();
}

// The calls the trees make, and those of SQL text handed to query() and json_serialize_plan.
void tree_calls(const ParsedSql& parsed, Road road, int nesting, const std::vector<std::string_view>& functions,
                std::vector<CallArguments>& calls) {
    for_each_node(parsed, [&](element e) {
        const std::string_view written = ast_text(e, "function_name");
        if (written.empty()) return;
        CallArguments call{lower_unicode(written), {}};
        const bool handed_sql = binds_sql_text(call.name) && nesting < kMaxNestedQueries;
        if (!watched(functions, call.name) && !handed_sql) return;
        element children;
        if (ast_member(e, "children", children) && children.is_array())
            for (element child : children.get_array()) call.arguments.push_back(constant_text(child, true));
        // SQL that is not a literal is refused by the naming of file reads.
        if (handed_sql && !call.arguments.empty() && call.arguments[0])
            for (CallArguments& inner : calls_of_text(*call.arguments[0], road, nesting + 1, functions))
                calls.push_back(std::move(inner));
        if (watched(functions, call.name)) calls.push_back(std::move(call));
    });
}

// Every word or quoted name followed by an opening parenthesis, with the arguments that are one
// text literal each.
std::vector<CallArguments> token_calls(std::string_view sql, const std::vector<std::string_view>& functions) {
    std::vector<CallArguments> calls;
    const std::vector<Token> tokens = tokens_of(sql);
    for (size_t i = 0; i + 1 < tokens.size(); ++i) {
        if ((tokens[i].kind != TokenKind::Word && tokens[i].kind != TokenKind::Name) ||
            !is_symbol(sql, tokens[i + 1], '('))
            continue;
        CallArguments call{function_name(sql, tokens[i]), {}};
        if (!watched(functions, call.name)) continue;
        int depth = 0;
        std::optional<std::string> literal;
        size_t pieces = 0;
        for (size_t at = i + 2; at < tokens.size(); ++at) {
            const Token& t = tokens[at];
            const char c = t.kind == TokenKind::Symbol ? sql[t.begin] : '\0';
            if (depth == 0 && (c == ',' || c == ')')) {
                if (pieces) call.arguments.push_back(pieces == 1 ? literal : std::nullopt);
                if (c == ')') break;
                literal.reset();
                pieces = 0;
                continue;
            }
            if (c == '(' || c == '[' || c == '{') ++depth;
            if (c == ')' || c == ']' || c == '}') --depth;
            if (++pieces == 1 && t.kind == TokenKind::String) literal = literal_or_refuse(sql, t);
        }
        calls.push_back(std::move(call));
    }
    return calls;
}

std::vector<CallArguments> calls_of_text(std::string_view sql, Road road, int nesting,
                                         const std::vector<std::string_view>& functions) {
    std::vector<CallArguments> calls;
    ParsedSql parsed;
    if (road == Road::Trees) {
        parsed = parse_sql_as_written(sql);
        if (!parsed.ok() || !parsed.ast) return calls;  // the naming of file reads refuses it
    } else {
        refuse_imports(sql);
        parsed = parse_script(sql);
        if (!parsed.ast) return token_calls(sql, functions);
    }
    tree_calls(parsed, road, nesting, functions, calls);
    return calls;
}

}  // namespace

bool reads_files(std::string_view name) {
    return std::find(kReaders.begin(), kReaders.end(), name) != kReaders.end();
}

bool named_by_file_reads(std::string_view name) {
    return reads_files(name) || binds_sql_text(name) || reads_table_by_name(name) || name == kSerializedQuery;
}

std::vector<FileRead> file_reads_in_trees(const ParsedSql& parsed) {
    std::vector<FileRead> out;
    if (!parsed.ast) throw Error("SQL parser: no tree to name the file reads of");
    TreeWalk{out, Road::Trees, 0}.trees(parsed);
    return out;
}

std::vector<FileRead> name_file_reads(std::string_view sql) {
    if (!may_name_files(sql, {})) return {};
    return reads_of_text(sql, Road::Script, 0);
}

std::vector<CallArguments> function_calls_in_trees(const ParsedSql& parsed,
                                                   const std::vector<std::string_view>& functions) {
    std::vector<CallArguments> calls;
    if (parsed.ast) tree_calls(parsed, Road::Trees, 0, functions, calls);
    return calls;
}

std::vector<CallArguments> function_calls(std::string_view sql, const std::vector<std::string_view>& functions) {
    if (!may_name_files(sql, functions)) return {};
    return calls_of_text(sql, Road::Script, 0, functions);
}

std::vector<std::string> functions_called(std::string_view sql, const std::vector<std::string_view>& functions) {
    std::vector<std::string> called;
    for (CallArguments& call : function_calls(sql, functions))
        if (std::find(called.begin(), called.end(), call.name) == called.end()) called.push_back(std::move(call.name));
    return called;
}

}  // namespace varnoth::sql
