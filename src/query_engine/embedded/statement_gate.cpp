#include "query_engine/embedded/statement_gate.hpp"

#include "common/error.hpp"
#include "query_engine/embedded/duckdb_handles.hpp"
#include "sql/lexer.hpp"

#include <string>

namespace varnoth::embedded {
namespace {

bool same_word(std::string_view word, std::string_view upper) {
    if (word.size() != upper.size()) return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(word[i])) != upper[i]) return false;
    return true;
}

bool is_analyze(std::string_view word) { return same_word(word, "ANALYZE") || same_word(word, "ANALYSE"); }

}  // namespace

std::string_view statement_kind_name(duckdb_statement_type type) {
    switch (type) {
        case DUCKDB_STATEMENT_TYPE_INSERT: return "INSERT";
        case DUCKDB_STATEMENT_TYPE_UPDATE: return "UPDATE";
        case DUCKDB_STATEMENT_TYPE_DELETE: return "DELETE";
        case DUCKDB_STATEMENT_TYPE_CREATE:
        case DUCKDB_STATEMENT_TYPE_CREATE_FUNC: return "CREATE";
        case DUCKDB_STATEMENT_TYPE_ALTER: return "ALTER";
        case DUCKDB_STATEMENT_TYPE_DROP: return "DROP";
        case DUCKDB_STATEMENT_TYPE_COPY: return "COPY";
        case DUCKDB_STATEMENT_TYPE_EXPORT: return "EXPORT";
        case DUCKDB_STATEMENT_TYPE_ATTACH: return "ATTACH";
        case DUCKDB_STATEMENT_TYPE_DETACH: return "DETACH";
        case DUCKDB_STATEMENT_TYPE_LOAD: return "INSTALL/LOAD";
        case DUCKDB_STATEMENT_TYPE_SET:
        case DUCKDB_STATEMENT_TYPE_VARIABLE_SET: return "SET";
        case DUCKDB_STATEMENT_TYPE_PRAGMA: return "PRAGMA";
        case DUCKDB_STATEMENT_TYPE_CALL: return "CALL";
        case DUCKDB_STATEMENT_TYPE_TRANSACTION: return "transaction";
        case DUCKDB_STATEMENT_TYPE_EXPLAIN: return "EXPLAIN";
        case DUCKDB_STATEMENT_TYPE_SELECT: return "SELECT";
        default: return "this kind of";
    }
}

namespace {

[[noreturn]] void refuse(std::string_view kind) {
    throw Error("Permission Error: " + std::string(kind) +
                " statements are not allowed here; only read-only queries (SELECT, EXPLAIN) run on this engine");
}

// The text after "EXPLAIN ANALYZE" or "EXPLAIN (options)", or npos when the EXPLAIN does not
// analyse. Anything the scan does not recognise counts as analysing with an unknown inner text.
constexpr size_t kNotAnalysing = std::string_view::npos;
constexpr size_t kUnknownInner = std::string_view::npos - 1;

size_t analysed_statement_start(std::string_view sql) {
    auto words = sql::code_words(sql);
    if (words.empty() || !same_word(words[0], "EXPLAIN")) return kUnknownInner;
    size_t after_explain = static_cast<size_t>(words[0].data() - sql.data()) + words[0].size();
    if (words.size() > 1 && is_analyze(words[1]))
        return static_cast<size_t>(words[1].data() - sql.data()) + words[1].size();
    size_t i = after_explain;
    while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
    if (i >= sql.size() || sql[i] != '(') return kNotAnalysing;
    // An option list: find its closing parenthesis, skipping quoted option values.
    size_t close = i + 1;
    bool analyse = false;
    while (close < sql.size() && sql[close] != ')') {
        if (sql[close] == '\'' || sql[close] == '"') {
            close = sql::skip_quoted(sql, close, sql[close]);
            if (close == std::string_view::npos) return kUnknownInner;
            continue;
        }
        ++close;
    }
    if (close >= sql.size()) return kUnknownInner;
    for (auto word : sql::code_words(sql.substr(i, close - i)))
        if (is_analyze(word)) analyse = true;
    return analyse ? close + 1 : kNotAnalysing;
}

}  // namespace

void check_statement_allowed(duckdb_connection connection, duckdb_prepared_statement statement,
                             std::string_view sql, bool only_statement) {
    duckdb_statement_type type = duckdb_prepared_statement_type(statement);
    if (type == DUCKDB_STATEMENT_TYPE_SELECT) return;
    if (type != DUCKDB_STATEMENT_TYPE_EXPLAIN) refuse(statement_kind_name(type));
    // Without the statement's own text an EXPLAIN among several cannot be checked.
    if (!only_statement) refuse("EXPLAIN (among several)");
    size_t start = analysed_statement_start(sql);
    if (start == kNotAnalysing) return;
    if (start == kUnknownInner) refuse("EXPLAIN ANALYZE");
    std::string inner(sql.substr(start));
    Prepared explained;
    if (duckdb_prepare(connection, inner.c_str(), explained.out()) == DuckDBError ||
        duckdb_prepared_statement_type(explained.get()) != DUCKDB_STATEMENT_TYPE_SELECT)
        refuse("EXPLAIN ANALYZE of a non-query");
}

}  // namespace varnoth::embedded
