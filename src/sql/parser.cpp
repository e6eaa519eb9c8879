#include "sql/parser.hpp"

#include "common/error.hpp"
#include "sql/ast_document.hpp"
#include "sql/backticks.hpp"
#include "sql/parser_pool.hpp"

#include <nlohmann/json.hpp>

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

}  // namespace

Json ParsedSql::node(size_t i) const {
    if (!ast) throw Error("SQL parser: no AST for this statement");
    return Json::parse(ast->text).at("statements").at(i).at("node");
}

ParsedSql parse_sql(std::string_view sql) {
    const std::string text = rewrite_backtick_identifiers(sql);
    auto con = ParserPool::instance().lease();
    auto doc = std::make_shared<AstDocument>();
    doc->text = con->serialize(text);
    simdjson::dom::element reply;
    if (doc->parser.parse(doc->text).get(reply) != simdjson::SUCCESS)
        throw Error("SQL parser: DuckDB returned an AST that is not JSON");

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

StatementCount count_statements(std::string_view sql) {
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
