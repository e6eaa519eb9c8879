// A small syntax tree of generic SQL, with only the distinctions the MongoDB subset needs: which
// statement, which query shape, what the FROM items, select items, WHERE and LIMIT are. Every
// construct outside the subset still parses (as an "other" node) so that the subset's checks, not
// a syntax error, explain what is not supported.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth::mongo_sql {

struct Expr {
    enum class Kind {
        Name,       // a plain identifier: `text` is the name, unquoted
        Compound,   // a.b.c
        Literal,    // see `literal`; `text` is the literal's text (strings unquoted)
        Binary,     // left `text` right, `text` an operator or AND / OR (upper case)
        Nested,     // ( expr )
        QualifiedWildcard,  // t.*
        Other,      // functions, unary operators, IS NULL, IN, BETWEEN, LIKE, CASE, CAST, subqueries...
    };
    enum class LiteralKind { Number, String, OtherString, Boolean, Null, Placeholder };

    Kind kind = Kind::Other;
    std::string text;
    LiteralKind literal = LiteralKind::Number;
    std::unique_ptr<Expr> left;
    std::unique_ptr<Expr> right;
};

struct SelectItem {
    enum class Kind { Wildcard, QualifiedWildcard, Expr, AliasedExpr };
    Kind kind = Kind::Expr;
    std::unique_ptr<mongo_sql::Expr> expr;
    std::string alias;
};

struct FromItem {
    bool is_table = false;           // a plain name, not a subquery, function or nested join
    std::vector<std::string> name;   // its parts, unquoted
};

struct Statement {
    enum class Kind { Query, Other };
    enum class Body { Select, SetOperation, Values, Parenthesised };
    Kind kind = Kind::Other;
    Body body = Body::Select;
    // For a SELECT body:
    std::vector<SelectItem> items;
    std::vector<FromItem> from;      // the first item of each comma-separated FROM entry
    std::unique_ptr<Expr> where;
    // For any query:
    std::unique_ptr<Expr> limit;     // absent without LIMIT or with LIMIT ALL
};

// Every statement of the text, in order; empty statements (";;") are skipped. Throws InvalidInput
// ("SQL parse error: ...") when any statement does not parse.
std::vector<Statement> parse_statements(std::string_view sql);

}  // namespace varnoth::mongo_sql
