/*
 * Turns SQL text into a ParsedSelect by walking the tree that parse_statements builds.
 * parse_select checks the statement's kind and body first, then reads FROM, the select list, WHERE
 * and LIMIT in that order, so the earliest failing clause decides the message. Problems in the
 * first three throw InvalidInput through refuse, while a LIMIT that cannot be used falls back to
 * the default.
 */
#include "query_engine/mongodb/select_subset.hpp"

#include "common/ascii_space.hpp"
#include "common/error.hpp"
#include "query_engine/mongodb/sql_syntax.hpp"

#include <charconv>
#include <cmath>

namespace varnoth::mongo_sql {

namespace {

// Being noreturn, this can end a switch case or a value-returning function with no break or return
// after it.
[[noreturn]] void refuse(std::string message) { throw InvalidInput(std::move(message)); }

std::string collection_of(const Statement& s) {
    if (s.from.empty()) refuse("FROM clause required");
    const FromItem& first = s.from.front();
    if (!first.is_table) refuse("Only single collection supported");
    if (first.name.empty()) refuse("Missing table/collection name");
    // Only the last part of a dotted name is kept: shop.orders gives orders.
    return first.name.back();
}

void read_projection(const Statement& s, ParsedSelect& out) {
    for (const auto& item : s.items) {
        switch (item.kind) {
            case SelectItem::Kind::Wildcard: out.select_all = true; break;
            case SelectItem::Kind::QualifiedWildcard: refuse("Unsupported SELECT item");
            case SelectItem::Kind::AliasedExpr:
                if (item.expr->kind != Expr::Kind::Name) refuse("Only simple column identifiers in projection");
                out.projection.emplace_back(item.alias, item.expr->text);
                break;
            case SelectItem::Kind::Expr:
                if (item.expr->kind != Expr::Kind::Name) refuse("Only *, column names, or column AS alias are supported");
                out.projection.emplace_back(item.expr->text, item.expr->text);
                break;
        }
    }
    // A * anywhere in the list wins over named columns: SELECT a, * ends with select_all true and
    // an empty projection.
    if (out.select_all) out.projection.clear();
    if (!out.select_all && out.projection.empty()) refuse("SELECT list is empty");
}

// Digits with an optional sign that fit 64 bits are an integer; any other number is a double.
FilterValue number_value(const std::string& text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    bool all_digits = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
    if (all_digits) {
        int64_t value = 0;
        // from_chars accepts a leading minus but not a plus, so a plus is stepped over here.
        const char* begin = text.data() + (text.front() == '+' ? 1 : 0);
        auto [end, ec] = std::from_chars(begin, text.data() + text.size(), value);
        // An integer outside 64 bits, such as 9223372036854775808, fails this test and is read as
        // a double below.
        if (ec == std::errc() && end == text.data() + text.size()) return value;
    }
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also reads inf and nan, which the isfinite test turns away; the end test rejects
    // trailing characters.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        refuse("Unsupported numeric literal: " + text);
    return value;
}

FilterValue literal_value(const Expr& e) {
    switch (e.literal) {
        case Expr::LiteralKind::Number: return number_value(e.text);
        case Expr::LiteralKind::String: return e.text;
        case Expr::LiteralKind::Boolean: return e.text.size() == 4;  // TRUE; FALSE has five letters
        case Expr::LiteralKind::Null: return std::monostate{};
        default: refuse("Unsupported literal in WHERE");
    }
}

void read_where(const Statement& s, ParsedSelect& out) {
    if (!s.where) return;
    const Expr& where = *s.where;
    // (a = 1) stops here because parentheses make a Nested node; a = 1 AND b = 2 is Binary with
    // text AND and stops at the next check.
    if (where.kind != Expr::Kind::Binary) refuse("Unsupported WHERE expression");
    if (where.text != "=") refuse("Only equality (=) supported in WHERE");
    if (where.left->kind != Expr::Kind::Name) refuse("WHERE left side must be a column name");
    // The parser turns a signed number into an Other node, so a = -5 is refused here.
    if (where.right->kind != Expr::Kind::Literal) refuse("WHERE right side must be a literal");
    out.filter.emplace(where.left->text, literal_value(*where.right));
}

int64_t read_limit(const Statement& s) {
    const Expr* limit = s.limit.get();
    if (!limit || limit->kind != Expr::Kind::Literal || limit->literal != Expr::LiteralKind::Number) return kDefaultLimit;
    int64_t value = 0;
    auto [end, ec] = std::from_chars(limit->text.data(), limit->text.data() + limit->text.size(), value);
    // The whole text must be an integer: 10.5 stops at the dot and yields the default of 100.
    if (ec != std::errc() || end != limit->text.data() + limit->text.size() || value < 0) return kDefaultLimit;
    // 50000 becomes 10000, and 0 becomes 1.
    return std::clamp<int64_t>(value, 1, kMaxLimit);
}

}  // namespace

ParsedSelect parse_select(std::string_view sql) {
    std::vector<Statement> statements = parse_statements(text::trim_ascii_space(sql));
    if (statements.empty()) refuse("Empty SQL");
    const Statement& s = statements.front();
    if (s.kind != Statement::Kind::Query) refuse("Only SELECT is supported for MongoDB");
    if (s.body != Statement::Body::Select) refuse("Only simple SELECT is supported for MongoDB");

    ParsedSelect out;
    out.collection = collection_of(s);
    read_projection(s, out);
    read_where(s, out);
    out.limit = read_limit(s);
    return out;
}

}  // namespace varnoth::mongo_sql
