#include "sql/parser.hpp"

#include "common/error.hpp"
#include "common/unicode_text.hpp"
#include "sql/ast_document.hpp"
#include "sql/backticks.hpp"
#include "sql/parser_pool.hpp"

#include <nlohmann/json.hpp>

#include <deque>
#include <mutex>
#include <unordered_map>

namespace varnoth::sql {
namespace {

StatementKind kind_of(simdjson::dom::element node) {
    std::string_view from_type;
    if (node["from_table"]["type"].get(from_type) == simdjson::SUCCESS && from_type == "SHOW_REF")
        return StatementKind::Show;
    return StatementKind::Query;
}

std::string_view string_member(simdjson::dom::element e, const char* key) {
    std::string_view v;
    return e[key].get(v) == simdjson::SUCCESS ? v : std::string_view();
}

// The same text is often parsed several times in a row (generated, validated, guarded, run), and
// each parse is a query on a parser connection. Results are immutable and depend only on the text,
// so a small memo of recent short texts serves the repeats.
class ParseMemo {
public:
    std::optional<ParsedSql> find(const std::string& text) {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(text);
        if (it == entries_.end()) return std::nullopt;
        return it->second;
    }
    void keep(const std::string& text, const ParsedSql& parsed) {
        if (text.size() > kMaxTextBytes) return;
        std::lock_guard lock(mutex_);
        if (!entries_.emplace(text, parsed).second) return;
        order_.push_back(text);
        if (order_.size() > kMaxEntries) {
            entries_.erase(order_.front());
            order_.pop_front();
        }
    }

private:
    static constexpr size_t kMaxEntries = 64;
    static constexpr size_t kMaxTextBytes = 16 * 1024;
    std::mutex mutex_;
    std::unordered_map<std::string, ParsedSql> entries_;
    std::deque<std::string> order_;
};

ParseMemo& parse_memo() {
    static ParseMemo memo;
    return memo;
}

ParsedSql parse_uncached(const std::string& text);

// DuckDB takes SQL as NUL-terminated UTF-8: the text past a NUL byte would go unread, and text
// that is not UTF-8 cannot be handed over at all. Either is the text's own syntax error.
std::optional<std::string> unreadable_text(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return "SQL text holds a NUL byte";
    if (!text::is_valid_utf8(text)) return "SQL text is not valid UTF-8";
    return std::nullopt;
}

}  // namespace

Json ParsedSql::node(size_t i) const {
    if (!ast) throw Error("SQL parser: no AST for this statement");
    return Json::parse(ast->text).at("statements").at(i).at("node");
}

namespace {

// The memo is keyed by the text DuckDB is handed, which alone decides the parse.
ParsedSql parse_text(const std::string& text) {
    if (auto known = parse_memo().find(text)) return std::move(*known);
    ParsedSql parsed = parse_uncached(text);
    parse_memo().keep(text, parsed);
    return parsed;
}

}  // namespace

ParsedSql parse_sql(std::string_view sql) {
    if (auto unreadable = unreadable_text(sql)) return ParsedSql{std::move(unreadable)};
    return parse_text(rewrite_backtick_identifiers(sql));
}

ParsedSql parse_sql_as_written(std::string_view sql) {
    if (auto unreadable = unreadable_text(sql)) return ParsedSql{std::move(unreadable)};
    return parse_text(std::string(sql));
}

namespace {

// Whether DuckDB's JSON holds a value written as a bare Infinity, -Infinity or NaN.
bool holds_bare_non_finite(std::string_view json) {
    for (std::string_view token : {":Infinity", ":-Infinity", ":NaN"})
        if (json.find(token) != std::string_view::npos) return true;
    return false;
}

ParsedSql parse_uncached(const std::string& text) {
    auto con = ParserPool::instance().lease();
    auto doc = std::make_shared<AstDocument>();
    doc->text = con->serialize(text);
    simdjson::dom::element reply;
    if (doc->parser.parse(doc->text).get(reply) != simdjson::SUCCESS) {
        // DuckDB writes a literal past a double's range (1e999) as a bare Infinity, which is no
        // JSON: the statement cannot be checked, so it is refused with why, not as a fault.
        if (holds_bare_non_finite(doc->text)) {
            ParsedSql out;
            out.syntax_error = "a number in the statement is past the range of a double (such as 1e999), which the "
                               "checks cannot read; write it within range or as 'Infinity'::DOUBLE";
            return out;
        }
        throw Error("SQL parser: DuckDB returned an AST that is not JSON");
    }

    ParsedSql out;
    bool failed = false;
    if (reply["error"].get(failed) == simdjson::SUCCESS && !failed) {
        if (reply["statements"].get(doc->statements) != simdjson::SUCCESS)
            throw Error("SQL parser: DuckDB's AST has no statements");
        for (simdjson::dom::element statement : doc->statements) out.kinds.push_back(kind_of(statement["node"]));
        out.statement_count = out.kinds.size();
        out.ast = std::move(doc);
        return out;
    }
    if (string_member(reply, "error_type") == "parser") {
        std::string_view message = string_member(reply, "error_message");
        out.syntax_error = std::string(message.empty() ? "syntax error" : message);
        return out;
    }
    // Parsed, but some statement is not a query ("Only SELECT statements can be serialized"):
    // count them with the plain parser.
    std::string error;
    out.statement_count = con->extract(text, &error);
    if (out.statement_count == 0 && !error.empty()) {
        out.syntax_error = error;
        return out;
    }
    out.kinds = {StatementKind::Other};
    return out;
}

}  // namespace

StatementCount count_statements(std::string_view sql) {
    if (auto unreadable = unreadable_text(sql)) return StatementCount{std::move(unreadable)};
    const std::string text = rewrite_backtick_identifiers(sql);
    auto con = ParserPool::instance().lease();
    StatementCount out;
    std::string error;
    out.count = con->extract(text, &error);
    if (out.count == 0 && !error.empty()) out.syntax_error = error;
    return out;
}

std::string print_query(const Json& node) {
    Json wrapped = {{"error", false}, {"statements", Json::array({Json{{"node", node}}})}};
    auto con = ParserPool::instance().lease();
    return con->deserialize(wrapped.dump());
}

}  // namespace varnoth::sql
