/*
 * Parses SQL by recursive descent over a token list. parse_statements tokenizes the text and hands
 * it to a Parser, whose methods share one cursor, pos_, and move it forward as they accept tokens.
 * Queries run through query, query_term and select; expressions run from expr (OR, the loosest)
 * down to primary, each level calling the next tighter one. Parts the tree has no place for are
 * still parsed for their syntax, then dropped or reduced to an Other node. The first mismatch
 * throws InvalidInput, which ends the whole parse.
 */
#include "query_engine/mongodb/sql_syntax.hpp"

#include "common/error.hpp"
#include "query_engine/mongodb/sql_tokens.hpp"

#include <algorithm>
#include <array>

namespace varnoth::mongo_sql {

namespace {

constexpr int kMaxDepth = 200;  // nesting beyond this is refused rather than overflowing the stack

// Words that end an expression or a name list: they are never read as a name or an alias.
constexpr std::array<std::string_view, 44> kReserved = {
    "SELECT", "FROM",   "WHERE",  "GROUP",     "HAVING", "ORDER",   "LIMIT",  "OFFSET", "FETCH",
    "UNION",  "EXCEPT", "INTERSECT", "MINUS",  "JOIN",   "INNER",   "LEFT",   "RIGHT",  "FULL",
    "CROSS",  "NATURAL", "OUTER", "ON",        "USING",  "AS",      "AND",    "OR",     "NOT",
    "WHEN",   "THEN",   "ELSE",   "END",       "CASE",   "WITH",    "VALUES", "INTO",   "WINDOW",
    "QUALIFY", "IS",    "IN",     "BETWEEN",   "LIKE",   "ILIKE",   "LATERAL", "DISTINCT"};

// Words that begin a statement which is not a query.
constexpr std::array<std::string_view, 48> kOtherStatements = {
    "INSERT",  "UPDATE",   "DELETE",   "MERGE",    "UPSERT",  "REPLACE", "CREATE",  "DROP",
    "ALTER",   "TRUNCATE", "RENAME",   "EXPLAIN",  "DESCRIBE", "DESC",   "SHOW",    "SET",
    "RESET",   "USE",      "GRANT",    "REVOKE",   "DENY",    "BEGIN",   "START",   "COMMIT",
    "ROLLBACK", "SAVEPOINT", "RELEASE", "COPY",    "CALL",    "EXEC",    "EXECUTE", "PREPARE",
    "DEALLOCATE", "DECLARE", "CLOSE",   "ANALYZE", "VACUUM",  "LOCK",    "UNLOAD",  "ATTACH",
    "DETACH",  "PRAGMA",   "COMMENT",  "KILL",     "LISTEN",  "NOTIFY",  "LOAD",    "INSTALL"};

// Decides where names stop. In FROM orders LIMIT 5, LIMIT would be taken as an alias of orders if
// it were not in the list.
bool is_reserved(const Token& t) {
    return std::any_of(kReserved.begin(), kReserved.end(), [&](std::string_view k) { return t.is_keyword(k); });
}

std::unique_ptr<Expr> node(Expr::Kind kind, std::string text = {}) {
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    e->text = std::move(text);
    return e;
}

std::unique_ptr<Expr> literal(Expr::LiteralKind kind, std::string text) {
    auto e = node(Expr::Kind::Literal, std::move(text));
    e->literal = kind;
    return e;
}

// Holds the state of one parse. The token list must be non-empty and end with an End token,
// because peek and take use that last token as their stop.
class Parser {
public:
    Parser(std::string_view sql, std::vector<Token> tokens) : sql_(sql), tokens_(std::move(tokens)) {}

    // Each statement must be followed by a semicolon or the end of input, so a bad later statement
    // makes the call throw even when the first one was fine.
    std::vector<Statement> statements() {
        std::vector<Statement> out;
        for (;;) {
            while (accept_symbol(";")) {
            }
            if (at_end()) return out;
            out.push_back(statement());
            if (!at_end() && !peek().is_symbol(";")) fail_expected("end of statement");
        }
    }

private:
    // --- tokens -------------------------------------------------------------------------------

    const Token& peek(size_t ahead = 0) const { return tokens_[std::min(pos_ + ahead, tokens_.size() - 1)]; }
    bool at_end() const { return peek().kind == TokenKind::End; }
    // Never steps past End. The returned reference stays valid after the cursor moves because
    // tokens_ is not changed once the parser is built.
    const Token& take() {
        const Token& t = tokens_[pos_];
        if (t.kind != TokenKind::End) ++pos_;
        return t;
    }
    bool accept_keyword(std::string_view k) {
        if (!peek().is_keyword(k)) return false;
        ++pos_;
        return true;
    }
    bool accept_symbol(std::string_view s) {
        if (!peek().is_symbol(s)) return false;
        ++pos_;
        return true;
    }
    void expect_keyword(std::string_view k) {
        if (!accept_keyword(k)) fail_expected(k);
    }
    void expect_symbol(std::string_view s) {
        if (!accept_symbol(s)) fail_expected(s);
    }
    // Reports the current, not yet consumed token, so callers should fail before taking the
    // offending one. For SELECT a FROM t x y the message says: expected end of statement, found
    // 'y'.
    [[noreturn]] void fail_expected(std::string_view what) const {
        const Token& t = peek();
        std::string found = t.kind == TokenKind::End ? "end of input" : "'" + t.text + "'";
        throw InvalidInput(parse_error(sql_, t.offset, "expected " + std::string(what) + ", found " + found));
    }

    // Scope guard that counts nesting in the methods through which the grammar recurses. The outer
    // query takes level 1 and the WHERE expression level 2, so 198 nested parentheses around a
    // column reach 200 and one more throws. A new recursive path needs its own guard.
    struct Depth {
        explicit Depth(Parser& p) : p(p) {
            if (++p.depth_ > kMaxDepth) throw InvalidInput(parse_error(p.sql_, p.peek().offset, "nesting too deep"));
        }
        ~Depth() { --p.depth_; }
        Parser& p;
    };

    // A quoted name is accepted even when it spells a reserved word; a bare word is accepted only
    // when it is not reserved.
    bool is_name_token(const Token& t) const {
        return t.kind == TokenKind::QuotedName || (t.kind == TokenKind::Word && !is_reserved(t));
    }
    std::string name() {
        if (!is_name_token(peek())) fail_expected("a name");
        return take().text;
    }
    std::vector<std::string> dotted_name() {
        std::vector<std::string> parts{name()};
        // The dot is consumed only when a name follows it. Otherwise it is left in place, and the
        // caller reports it as unexpected.
        while (peek().is_symbol(".") && is_name_token(peek(1))) {
            ++pos_;
            parts.push_back(name());
        }
        return parts;
    }
    // Skips a balanced ( ... ) starting at the opening parenthesis.
    void skip_parenthesised() {
        expect_symbol("(");
        int depth = 1;
        // Only the balance of parentheses is checked, not what stands between them. For (a (b) c)
        // the depth goes 1, 2, 1, 0 and the cursor ends just after the last parenthesis.
        while (depth > 0) {
            if (at_end()) fail_expected("')'");
            const Token& t = take();
            if (t.is_symbol("(")) ++depth;
            if (t.is_symbol(")")) --depth;
        }
    }

    // --- statements and queries ---------------------------------------------------------------

    bool starts_query() const {
        return peek().is_keyword("SELECT") || peek().is_keyword("WITH") || peek().is_keyword("VALUES") ||
               peek().is_symbol("(");
    }

    Statement statement() {
        // A parenthesis also counts as the start of a query, so (SELECT a FROM t) is parsed as one
        // and the subset's checks can name the reason for refusal.
        if (starts_query()) return query();
        const Token& first = peek();
        bool known = std::any_of(kOtherStatements.begin(), kOtherStatements.end(),
                                 [&](std::string_view k) { return first.is_keyword(k); });
        if (!known) fail_expected("an SQL statement");
        // Not a query: its words are not needed, only where it ends.
        int depth = 0;
        // A semicolon ends the statement only outside parentheses; one inside them is skipped like
        // any other token.
        while (!at_end() && !(depth == 0 && peek().is_symbol(";"))) {
            const Token& t = take();
            if (t.is_symbol("(")) ++depth;
            // The decrement runs only for a closing parenthesis, and going below zero means it has
            // no opening partner.
            if (t.is_symbol(")") && --depth < 0) fail_expected("end of statement");
        }
        // A default Statement has kind Other, which parse_select refuses as not being a SELECT.
        return Statement{};
    }

    // Also used for subqueries and WITH bodies, whose returned Statement the callers discard:
    // there the call only checks syntax and moves the cursor to the closing parenthesis.
    Statement query() {
        Depth guard(*this);
        Statement s;
        s.kind = Statement::Kind::Query;
        if (accept_keyword("WITH")) {
            accept_keyword("RECURSIVE");
            do {
                name();
                if (peek().is_symbol("(")) skip_parenthesised();
                expect_keyword("AS");
                expect_symbol("(");
                query();
                expect_symbol(")");
            } while (accept_symbol(","));
        }
        query_term(s);
        while (peek().is_keyword("UNION") || peek().is_keyword("EXCEPT") || peek().is_keyword("INTERSECT") ||
               peek().is_keyword("MINUS")) {
            take();
            if (!accept_keyword("ALL")) accept_keyword("DISTINCT");
            // The right-hand operand is parsed into a throwaway Statement, so s keeps the items of
            // the first term.
            Statement right;
            query_term(right);
            // Must come after query_term(s), which has already set the body. SELECT a FROM t UNION
            // SELECT a FROM u would otherwise still look like a plain Select.
            s.body = Statement::Body::SetOperation;
        }
        if (accept_keyword("ORDER")) {
            expect_keyword("BY");
            do {
                expr();
                if (!accept_keyword("ASC")) accept_keyword("DESC");
                if (accept_keyword("NULLS") && !accept_keyword("FIRST")) expect_keyword("LAST");
            } while (accept_symbol(","));
        }
        limit_and_offset(s);
        return s;
    }

    void limit_and_offset(Statement& s) {
        // Loops until no clause matches, so LIMIT 5 OFFSET 10 and OFFSET 10 LIMIT 5 both parse.
        // With several LIMIT expressions the last one is stored.
        for (bool again = true; again;) {
            again = false;
            if (accept_keyword("LIMIT")) {
                if (!accept_keyword("ALL")) s.limit = expr();
                again = true;
            } else if (accept_keyword("OFFSET")) {
                expr();
                if (!accept_keyword("ROWS")) accept_keyword("ROW");
                again = true;
            } else if (accept_keyword("FETCH")) {
                if (!accept_keyword("FIRST")) expect_keyword("NEXT");
                // The count is optional: FETCH FIRST ROW ONLY goes straight to ROW.
                if (!peek().is_keyword("ROW") && !peek().is_keyword("ROWS")) expr();
                if (!accept_keyword("ROWS")) expect_keyword("ROW");
                if (!accept_keyword("ONLY")) {
                    expect_keyword("WITH");
                    expect_keyword("TIES");
                }
                again = true;
            }
        }
    }

    // Records the shape of the query in s.body. A parenthesised query is parsed into its own
    // Statement and dropped, so s then carries the shape but none of the inner items.
    void query_term(Statement& s) {
        if (accept_symbol("(")) {
            query();
            expect_symbol(")");
            s.body = Statement::Body::Parenthesised;
        } else if (accept_keyword("VALUES")) {
            do {
                expect_symbol("(");
                expr_list();
                expect_symbol(")");
            } while (accept_symbol(","));
            s.body = Statement::Body::Values;
        } else {
            expect_keyword("SELECT");
            select(s);
            s.body = Statement::Body::Select;
        }
    }

    void select(Statement& s) {
        if (accept_keyword("DISTINCT")) {
            if (accept_keyword("ON")) skip_parenthesised();
        } else {
            accept_keyword("ALL");
        }
        // An empty list is allowed here: SELECT FROM t parses with no items, and read_projection
        // refuses it with its own message.
        if (!peek().is_keyword("FROM") && !at_end() && !peek().is_symbol(";") && !peek().is_symbol(")")) {
            do s.items.push_back(select_item());
            while (accept_symbol(","));
        }
        if (accept_keyword("FROM")) {
            do s.from.push_back(table_with_joins());
            while (accept_symbol(","));
        }
        if (accept_keyword("WHERE")) s.where = expr();
        if (accept_keyword("GROUP")) {
            expect_keyword("BY");
            if (!accept_keyword("ALL")) expr_list();
        }
        if (accept_keyword("HAVING")) expr();
        if (accept_keyword("QUALIFY")) expr();
    }

    SelectItem select_item() {
        SelectItem item;
        // A bare * has to be caught before expr, because primary accepts no expression that starts
        // with one.
        if (accept_symbol("*")) {
            item.kind = SelectItem::Kind::Wildcard;
            return item;
        }
        item.expr = expr();
        if (item.expr->kind == Expr::Kind::QualifiedWildcard) {
            item.kind = SelectItem::Kind::QualifiedWildcard;
            return item;
        }
        // AS is optional, so SELECT a b gives a the alias b. After an explicit AS, name still
        // refuses a reserved word.
        if (accept_keyword("AS") || is_name_token(peek())) {
            item.kind = SelectItem::Kind::AliasedExpr;
            item.alias = name();
        }
        return item;
    }

    // A FROM entry: its first table factor and any joins after it (the joins are not kept).
    FromItem table_with_joins() {
        FromItem first = table_factor();
        for (;;) {
            accept_keyword("NATURAL");
            bool join = false;
            if (accept_keyword("JOIN")) {
                join = true;
            } else if (accept_keyword("INNER") || accept_keyword("CROSS")) {
                expect_keyword("JOIN");
                join = true;
            } else if (accept_keyword("LEFT") || accept_keyword("RIGHT") || accept_keyword("FULL")) {
                accept_keyword("OUTER");
                expect_keyword("JOIN");
                join = true;
            }
            // The loop goes on while joins follow: in a JOIN b JOIN c, both b and c are parsed and
            // dropped, and a is returned.
            if (!join) return first;
            table_factor();
            if (accept_keyword("ON")) {
                expr();
            } else if (accept_keyword("USING")) {
                skip_parenthesised();
            }
        }
    }

    FromItem table_factor() {
        Depth guard(*this);
        FromItem item;
        if (accept_keyword("LATERAL")) {
            expect_symbol("(");
            query();
            expect_symbol(")");
        } else if (accept_symbol("(")) {
            // After the parenthesis, SELECT, WITH, VALUES or another parenthesis leads to a query,
            // and anything else to a join. Either way is_table stays false, which collection_of
            // refuses.
            if (starts_query()) {
                query();
            } else {
                table_with_joins();  // a nested join
            }
            expect_symbol(")");
        } else {
            item.name = dotted_name();
            if (peek().is_symbol("(")) {
                skip_parenthesised();  // a table function
            } else {
                item.is_table = true;
            }
        }
        // Table aliases are consumed but not stored. The parenthesis after an alias is a column
        // list, as in t AS x(a, b), whereas one directly after the table name marks a function
        // call.
        if (accept_keyword("AS") || is_name_token(peek())) {
            name();
            if (peek().is_symbol("(")) skip_parenthesised();
        }
        return item;
    }

    // --- expressions ----------------------------------------------------------------------------

    void expr_list() {
        do expr();
        while (accept_symbol(","));
    }

    std::unique_ptr<Expr> binary(std::string op, std::unique_ptr<Expr> left, std::unique_ptr<Expr> right) {
        auto e = node(Expr::Kind::Binary, std::move(op));
        e->left = std::move(left);
        e->right = std::move(right);
        return e;
    }

    // Entry point for a full expression. Since AND is handled one level down, a OR b AND c becomes
    // OR(a, AND(b, c)).
    std::unique_ptr<Expr> expr() {
        Depth guard(*this);
        auto left = and_expr();
        while (accept_keyword("OR")) left = binary("OR", std::move(left), and_expr());
        return left;
    }

    std::unique_ptr<Expr> and_expr() {
        auto left = not_expr();
        while (accept_keyword("AND")) left = binary("AND", std::move(left), not_expr());
        return left;
    }

    std::unique_ptr<Expr> not_expr() {
        if (accept_keyword("NOT")) {
            // NOT NOT a recurses here without passing through expr, so this path counts its own
            // depth.
            Depth guard(*this);
            not_expr();
            return node(Expr::Kind::Other);
        }
        return comparison();
    }

    // Operands are read by concat, which binds tighter than any comparison. a = 1 gives a Binary
    // node with text =, a Name on the left and a Literal on the right, the one shape read_where
    // accepts.
    std::unique_ptr<Expr> comparison() {
        auto left = concat();
        for (;;) {
            bool matched = false;
            for (std::string_view op : {"=", "<>", "!=", "<", ">", "<=", ">="}) {
                if (accept_symbol(op)) {
                    left = binary(std::string(op), std::move(left), concat());
                    matched = true;
                    break;
                }
            }
            if (matched) continue;
            // IS, IN, BETWEEN and LIKE are predicates of their own, not comparisons.
            if (accept_keyword("IS")) {
                accept_keyword("NOT");
                if (accept_keyword("DISTINCT")) {
                    expect_keyword("FROM");
                    concat();
                } else if (!accept_keyword("NULL") && !accept_keyword("TRUE") && !accept_keyword("FALSE") &&
                           !accept_keyword("UNKNOWN")) {
                    fail_expected("NULL, TRUE, FALSE or DISTINCT FROM");
                }
                left = node(Expr::Kind::Other);
                continue;
            }
            // NOT is only tentatively taken, because it belongs here only before IN, BETWEEN, LIKE
            // or ILIKE.
            size_t mark = pos_;
            bool negated = accept_keyword("NOT");
            if (accept_keyword("IN")) {
                expect_symbol("(");
                // A second parenthesis is read as part of an expression list, so that tuples such
                // as IN ((1, 2), (3, 4)) parse.
                if (starts_query() && !peek().is_symbol("("))
                    query();
                else
                    expr_list();
                expect_symbol(")");
            } else if (accept_keyword("BETWEEN")) {
                // The bounds are read with concat, not expr, so that AND is left alone. In a
                // BETWEEN 1 AND 5 AND b = 2 the first AND joins the bounds and the second goes
                // back to and_expr.
                concat();
                expect_keyword("AND");
                concat();
            } else if (accept_keyword("LIKE") || accept_keyword("ILIKE")) {
                concat();
            } else {
                // Puts NOT back when no predicate followed, so that a later error points at NOT
                // itself.
                if (negated) pos_ = mark;
                return left;
            }
            left = node(Expr::Kind::Other);
        }
    }

    std::unique_ptr<Expr> concat() {
        auto left = additive();
        while (accept_symbol("||")) left = binary("||", std::move(left), additive());
        return left;
    }

    std::unique_ptr<Expr> additive() {
        auto left = multiplicative();
        for (;;) {
            if (accept_symbol("+")) {
                left = binary("+", std::move(left), multiplicative());
            } else if (accept_symbol("-")) {
                left = binary("-", std::move(left), multiplicative());
            } else {
                return left;
            }
        }
    }

    std::unique_ptr<Expr> multiplicative() {
        auto left = unary();
        for (;;) {
            // Copies the operator's text before take moves on, because it becomes the text of the
            // new node.
            std::string op = peek().text;
            if (peek().is_symbol("*") || peek().is_symbol("/") || peek().is_symbol("%")) {
                take();
                left = binary(op, std::move(left), unary());
            } else {
                return left;
            }
        }
    }

    // A sign is an operator applied to what follows: -5 is not a literal.
    std::unique_ptr<Expr> unary() {
        // The operand is parsed for its syntax and then dropped, since the result is Other
        // whatever follows the sign. Repeated signs such as - - 5 recurse here, hence the guard.
        if (accept_symbol("-") || accept_symbol("+") || accept_symbol("~")) {
            Depth guard(*this);
            unary();
            return node(Expr::Kind::Other);
        }
        auto e = primary();
        while (peek().is_symbol("::") || peek().is_symbol("[")) {
            if (accept_symbol("::")) {
                type_name();
            } else {
                take();
                expr();
                expect_symbol("]");
            }
            // A cast or subscript hides the original node, so a = '5'::int no longer has a literal
            // on its right side and read_where refuses it.
            e = node(Expr::Kind::Other);
        }
        return e;
    }

    // Reads one type, including forms such as DECIMAL(10, 2)[]: the words, then a skipped
    // parenthesis, then pairs of empty brackets.
    void type_name() {
        name();
        while (is_name_token(peek())) take();  // DOUBLE PRECISION, CHARACTER VARYING...
        if (peek().is_symbol("(")) skip_parenthesised();
        while (peek().is_symbol("[") && peek(1).is_symbol("]")) pos_ += 2;
    }

    std::unique_ptr<Expr> primary() {
        const Token& t = peek();
        switch (t.kind) {
            case TokenKind::Number: return literal(Expr::LiteralKind::Number, take().text);
            case TokenKind::String: return literal(Expr::LiteralKind::String, take().text);
            case TokenKind::OtherString: return literal(Expr::LiteralKind::OtherString, take().text);
            case TokenKind::Placeholder: return literal(Expr::LiteralKind::Placeholder, take().text);
            default: break;
        }
        if (accept_keyword("NULL")) return literal(Expr::LiteralKind::Null, "NULL");
        if (t.is_keyword("TRUE") || t.is_keyword("FALSE")) return literal(Expr::LiteralKind::Boolean, take().text);
        if (accept_symbol("(")) {
            // With a further parenthesis the content goes to expr instead, so ((a + b) * c)
            // parses; ((SELECT 1)) still works because the recursion comes back here for the inner
            // pair.
            if (starts_query() && !peek().is_symbol("(")) {
                query();
                expect_symbol(")");
                return node(Expr::Kind::Other);
            }
            auto inner = expr();
            bool tuple = false;
            while (accept_symbol(",")) {
                expr();
                tuple = true;
            }
            expect_symbol(")");
            if (tuple) return node(Expr::Kind::Other);
            // Nested keeps the inner expression in left and leaves the parentheses visible to the
            // subset's checks.
            auto nested = node(Expr::Kind::Nested);
            nested->left = std::move(inner);
            return nested;
        }
        if (accept_keyword("CASE")) {
            // CASE x WHEN has an operand to read first; CASE WHEN has none.
            if (!peek().is_keyword("WHEN")) expr();
            do {
                expect_keyword("WHEN");
                expr();
                expect_keyword("THEN");
                expr();
            } while (peek().is_keyword("WHEN"));
            if (accept_keyword("ELSE")) expr();
            expect_keyword("END");
            return node(Expr::Kind::Other);
        }
        // EXISTS is not reserved, so it counts as the operator only before a parenthesis.
        // Elsewhere it falls through to being an ordinary name, as do CAST and TRY_CAST below.
        if (peek().is_keyword("EXISTS") && peek(1).is_symbol("(")) {
            take();
            expect_symbol("(");
            query();
            expect_symbol(")");
            return node(Expr::Kind::Other);
        }
        if ((peek().is_keyword("CAST") || peek().is_keyword("TRY_CAST")) && peek(1).is_symbol("(")) {
            take();
            expect_symbol("(");
            expr();
            expect_keyword("AS");
            type_name();
            expect_symbol(")");
            return node(Expr::Kind::Other);
        }
        // DATE '2024-01-01', TIMESTAMP '...', INTERVAL '1' DAY: typed strings.
        if ((peek().is_keyword("DATE") || peek().is_keyword("TIME") || peek().is_keyword("TIMESTAMP") ||
             peek().is_keyword("INTERVAL")) &&
            peek(1).kind == TokenKind::String) {
            // Must be read before the cursor jumps over the keyword and its string. A column
            // called date does not get here: in date = '2024-01-01' the next token is =, not a
            // string.
            bool interval = peek().is_keyword("INTERVAL");
            pos_ += 2;
            // The unit is optional and a reserved word is not taken for one, so AND after INTERVAL
            // '1 day' still continues the condition.
            if (interval && peek().kind == TokenKind::Word && !is_reserved(peek())) take();
            return node(Expr::Kind::Other);
        }
        // No failed test above moves the cursor, so t is still the current token at this point.
        if (!is_name_token(t)) fail_expected("an expression");
        return name_or_call();
    }

    std::unique_ptr<Expr> name_or_call() {
        std::vector<std::string> parts{name()};
        while (peek().is_symbol(".")) {
            take();
            if (accept_symbol("*")) return node(Expr::Kind::QualifiedWildcard);
            // Unlike in dotted_name, a dot here must be followed by a name or *, so a trailing dot
            // is an error.
            parts.push_back(name());
        }
        if (accept_symbol("(")) {
            if (!peek().is_symbol(")")) {
                if (!accept_keyword("DISTINCT")) accept_keyword("ALL");
                // COUNT(*) needs this case because expr_list cannot read a bare star.
                if (!accept_symbol("*")) expr_list();
                if (accept_keyword("ORDER")) {
                    expect_keyword("BY");
                    expr_list();
                }
            }
            expect_symbol(")");
            if (accept_keyword("FILTER")) skip_parenthesised();
            if (accept_keyword("OVER")) {
                // OVER takes either a window definition in parentheses, which is skipped, or the
                // name of a window.
                if (peek().is_symbol("("))
                    skip_parenthesised();
                else
                    name();
            }
            return node(Expr::Kind::Other);
        }
        // Only an undotted identifier becomes a Name with its text. t.a becomes a Compound without
        // its parts, so the projection and WHERE checks refuse it.
        if (parts.size() == 1) return node(Expr::Kind::Name, std::move(parts[0]));
        return node(Expr::Kind::Compound);
    }

    // Used only to build error messages. It is a view, so the SQL text has to outlive the parser.
    std::string_view sql_;
    std::vector<Token> tokens_;
    // Index of the next token to read; comparison is the only place that moves it back.
    size_t pos_ = 0;
    int depth_ = 0;
};

}  // namespace

// The Parser lives only for this call. The returned trees own their strings and do not refer back
// to sql.
std::vector<Statement> parse_statements(std::string_view sql) { return Parser(sql, tokenize(sql)).statements(); }

}  // namespace varnoth::mongo_sql
