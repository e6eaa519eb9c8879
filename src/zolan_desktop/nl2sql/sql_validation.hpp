// The read-only gate for SQL that a model, the agent or an MCP client wrote: one read-only query,
// not oversized, inside the MongoDB subset when the engine is MongoDB, naming only the schema's
// tables and columns. Failures are verdicts (a code and a hint), never errors.
#pragma once
#include "common/json.hpp"
#include "sql/quoting.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace varnoth {

class QueryEngine;

struct SqlGuardrailResult {
    bool valid = true;
    std::optional<std::string> error_code;
    std::optional<std::string> user_hint;
    bool retryable = false;

    static SqlGuardrailResult pass() { return {}; }
    static SqlGuardrailResult fail(std::string code, std::string hint) {
        return {false, std::move(code), std::move(hint), true};
    }
    Json to_json() const;
};

// What will run the SQL decides how it is checked: MongoDB reads a subset of its own through its
// translator; every other engine (and none) gets SQL that must parse as one read-only query. It is
// taken from the engine, never from the schema text a caller sent, which may describe another
// source (a stale one, another connection's).
enum class SqlTarget { Sql, MongoSubset };
SqlTarget sql_target_for_kind(std::string_view engine_kind);
// The target of this engine; Sql when there is none.
SqlTarget sql_target_of(const std::shared_ptr<QueryEngine>& engine);
// The dialect SQL built for the engine is quoted in (the generic one without an engine).
sql::Dialect sql_dialect_of(const std::shared_ptr<QueryEngine>& engine);

// Parse and read-only check: nothing when the SQL is one read-only query, else the message. Also
// refuses functions that reach files or other systems. For SQL that an SQL engine will run.
std::optional<std::string> validate_sql_ast_inner(std::string_view sql);

// The full verdict; the schema supplies the known tables and columns only.
SqlGuardrailResult validate_sql_plan_inner(std::string_view sql, std::string_view schema_json, SqlTarget target);

// The command's and the agent tool's form; never waits on anything.
SqlGuardrailResult validate_sql_plan(std::string sql, std::string schema_json, SqlTarget target);

// Every SQL block of a model reply, validated in order: all blocks, or the first failure's message.
std::variant<std::vector<std::string>, std::string> validate_generated_sql_hard(std::string_view reply,
                                                                               std::string_view schema_json,
                                                                               SqlTarget target);

}  // namespace varnoth
