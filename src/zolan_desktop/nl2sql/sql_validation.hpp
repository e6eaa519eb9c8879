// The read-only gate for SQL that a model, the agent or an MCP client wrote: one read-only query,
// not oversized, inside the MongoDB subset when the source is MongoDB, naming only the schema's
// tables and columns. Failures are verdicts (a code and a hint), never errors.
#pragma once
#include "common/json.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace varnoth {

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

// Parse and read-only check: nothing when the SQL is one read-only query (or the schema is a
// MongoDB one), else the message. Also refuses functions that reach files or other systems.
std::optional<std::string> validate_sql_ast_inner(std::string_view sql, std::string_view schema_json);

// The full verdict.
SqlGuardrailResult validate_sql_plan_inner(std::string_view sql, std::string_view schema_json);

// The command's and the agent tool's form; never waits on anything.
SqlGuardrailResult validate_sql_plan(std::string sql, std::string schema_json);

// Every SQL block of a model reply, validated in order: all blocks, or the first failure's message.
std::variant<std::vector<std::string>, std::string> validate_generated_sql_hard(std::string_view reply,
                                                                               std::string_view schema_json);

}  // namespace varnoth
