/*
 * Judges SQL text in a chain of checks that stops at the first failure. Cheap text checks come
 * first, then the parse with its read-only rules, and last the table and column names against the
 * schema. For the MongoDB target the parse is put off and done only for the name checks. Replies
 * from a model are first split into blocks, and each block goes through the same chain. A rejected
 * text comes back as a code and a hint, which the caller can show or feed back to the model.
 */
#include "nl2sql/sql_validation.hpp"

#include "common/json_optional.hpp"
#include "nl2sql/query_safety.hpp"
#include "nl2sql/reference_check.hpp"
#include "nl2sql/schema_index.hpp"
#include "nl2sql/sql_blocks.hpp"
#include "query_engine/engine.hpp"
#include "query_engine/kinds.hpp"
#include "sql/lexer.hpp"
#include "sql/parser.hpp"
#include "sql/text_case.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {
namespace {

// Compared with the trimmed, lowercased text in bytes; exactly 20000 still passes.
constexpr size_t kMaxSqlBytes = 20000;

const char* const kHintEmpty = "Generated SQL was empty. Ask the model to return one executable query block.";
const char* const kHintWrite = "Only read-only analytics queries are allowed in this workflow.";
const char* const kHintTooLarge = "Generated SQL is too large; simplify filters or reduce decomposition depth.";
const char* const kHintMongo = "MongoDB mode supports simple SELECT/WHERE/LIMIT only. Remove JOIN/GROUP BY.";
const char* const kNoStatements = "SQL parser produced no statements";
const char* const kHintUnreadableSchema =
    "The schema sent with the SQL cannot be read (a JSON object whose tables is an array): its table and column "
    "names cannot be checked.";

// Write keywords as whole words outside literals, quoted names and comments: a column named
// last_update or a literal 'delete me' is not a write. The parsed statement kind decides the rest.
bool has_write_keyword(std::string_view sql) {
    static const char* const keywords[] = {"drop", "truncate", "delete", "update", "insert", "alter", "create"};
    for (std::string_view word : sql::code_words(sql, sql::Backticks::Quote)) {
        // The keywords run from 4 letters (drop) to 8 (truncate), so other words are skipped
        // without being lowercased. A new keyword outside that range would never match unless
        // these bounds change too.
        if (word.size() < 4 || word.size() > 8) continue;
        std::string lowered = sql::lower_unicode(word);
        for (const char* keyword : keywords)
            if (lowered == keyword) return true;
    }
    return false;
}

// The parse-and-read-only check over a parse already made.
std::optional<std::string> check_parsed(const sql::ParsedSql& parsed) {
    // The order picks the message: a syntax error is reported before the counts are looked at, and
    // two statements are refused for their number even when both only read.
    if (parsed.syntax_error) return "SQL syntax error: " + *parsed.syntax_error;
    if (parsed.statement_count == 0) return std::string(kNoStatements);
    if (parsed.statement_count > 1) return std::string("Only a single SQL statement is allowed");
    if (!parsed.is_single_query()) return std::string("Only read-only SELECT/CTE queries are allowed");
    return refuse_outside_sources(sql::walk_references(parsed));
}

}  // namespace

// Absent code and hint are written as null, so all four keys are present in each verdict.
Json SqlGuardrailResult::to_json() const {
    Json out = Json::object();
    out["valid"] = valid;
    out["error_code"] = or_null(error_code);
    out["user_hint"] = or_null(user_hint);
    out["retryable"] = retryable;
    return out;
}

SqlTarget sql_target_for_kind(std::string_view engine_kind) {
    return engine_kind == kinds::kMongoDB ? SqlTarget::MongoSubset : SqlTarget::Sql;
}

SqlTarget sql_target_of(const std::shared_ptr<QueryEngine>& engine) {
    return engine ? sql_target_for_kind(engine->engine_kind()) : SqlTarget::Sql;
}

sql::Dialect sql_dialect_of(const std::shared_ptr<QueryEngine>& engine) {
    // Without an engine the empty kind is looked up, which selects the generic dialect.
    return sql::dialect_for_engine_kind(engine ? engine->engine_kind() : "");
}

std::optional<std::string> validate_sql_ast_inner(std::string_view sql) { return check_parsed(sql::parse_sql(sql)); }

// The order of checks decides which code a text with several problems gets: an oversized DELETE is
// reported as a write, not as too large. For the SQL target, the parse and read-only check runs
// before the schema is consulted, so an unreadable or empty schema does not let a write through.
SqlGuardrailResult validate_sql_plan_inner(std::string_view sql, std::string_view schema_json, SqlTarget target) {
    const bool mongodb = target == SqlTarget::MongoSubset;
    const std::string s = sql::lower_unicode(trim_white(sql));
    if (s.empty()) return SqlGuardrailResult::fail("empty_sql", kHintEmpty);
    if (has_write_keyword(sql)) return SqlGuardrailResult::fail("unsafe_write_query", kHintWrite);
    if (s.size() > kMaxSqlBytes) return SqlGuardrailResult::fail("query_too_large", kHintTooLarge);
    const auto schema = schema_index(schema_json);
    if (mongodb && (s.find(" join ") != std::string::npos || s.find(" group by ") != std::string::npos))
        return SqlGuardrailResult::fail("mongodb_subset_violation", kHintMongo);

    // One parse serves the read-only check and the reference checks.
    std::optional<sql::ParsedSql> parsed;
    if (!mongodb) {
        parsed = sql::parse_sql(sql);
        if (auto message = check_parsed(*parsed)) return SqlGuardrailResult::fail("sql_parse_error", *message);
    }
    // Names checked against a schema nobody could read would all pass.
    if (!schema->readable) return SqlGuardrailResult::fail("schema_unreadable", kHintUnreadableSchema);
    // A readable schema that lists no tables gives nothing to compare names with, so the verdict
    // rests on the checks already passed.
    if (schema->known_tables.empty()) return SqlGuardrailResult::pass();
    // Only the MongoDB target arrives here without a parse. Its syntax failures are reported under
    // the table-reference code, since the parse is made just for the name checks.
    if (!parsed) {
        parsed = sql::parse_sql(sql);
        if (parsed->syntax_error)
            return SqlGuardrailResult::fail("unknown_table_reference", "SQL syntax error: " + *parsed->syntax_error);
        if (parsed->statement_count == 0) return SqlGuardrailResult::fail("unknown_table_reference", kNoStatements);
    }
    // Only the first statement, and only when it is a query (a MongoDB text may hold more).
    if (parsed->kinds.empty() || parsed->kinds[0] != sql::StatementKind::Query) return SqlGuardrailResult::pass();
    const sql::QueryReferences refs = sql::walk_references(*parsed, 0);
    // Tables are checked before columns, so a query with both kinds of unknown name is reported
    // for its table first.
    if (auto hint = unknown_tables_hint(refs, *schema)) return SqlGuardrailResult::fail("unknown_table_reference", *hint);
    if (auto hint = unknown_columns_hint(refs, *schema))
        return SqlGuardrailResult::fail("unknown_column_reference", *hint);
    return SqlGuardrailResult::pass();
}

SqlGuardrailResult validate_sql_plan(std::string sql, std::string schema_json, SqlTarget target) {
    return validate_sql_plan_inner(sql, schema_json, target);
}

// The two variant types tell the outcomes apart: a vector means that all blocks passed, a string
// is the failure message. One bad block rejects the whole reply, and blocks are numbered from 1,
// so a failure in blocks[1] reads "SQL block 2 failed validation: " plus the hint.
std::variant<std::vector<std::string>, std::string> validate_generated_sql_hard(std::string_view reply,
                                                                               std::string_view schema_json,
                                                                               SqlTarget target) {
    std::vector<std::string> blocks = extract_sql_blocks(reply);
    if (blocks.empty())
        return std::string("No SQL block was returned. Response must include at least one fenced sql block.");
    for (size_t i = 0; i < blocks.size(); ++i) {
        SqlGuardrailResult verdict = validate_sql_plan_inner(blocks[i], schema_json, target);
        if (!verdict.valid)
            return "SQL block " + std::to_string(i + 1) + " failed validation: " + verdict.user_hint.value_or("");
    }
    return blocks;
}

}  // namespace varnoth
