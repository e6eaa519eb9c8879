// The generate-validate-review loop: up to five attempts, each asking a generator for a reply,
// validating its SQL, optionally dry-running it and having a reviewer judge it. A failed check is
// classified and its repair directive joins the next attempt's messages. Every phase is written
// to a reasoning trace. The loop knows no prompt, model or engine: those are the callbacks.
#pragma once
#include "common/json.hpp"
#include "llm/chat_types.hpp"
#include "nl2sql/sql_validation.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth {

class KnowledgeBase;

enum class RepairClass {
    EmptySql,
    UnsafeWriteQuery,
    QueryTooLarge,
    MongodbSubsetViolation,
    SqlParseError,
    UnknownTableReference,
    UnknownColumnReference,
    CriticRevise,
    DryRunFailure,
    Unclassified,
};

std::string_view repair_class_name(RepairClass repair);
// The seven validator codes map to their class; anything else, or none, is Unclassified.
RepairClass repair_class_from_error_code(const std::optional<std::string>& code);
// The class's directive, plus "\nValidator hint: {detail}" when the detail is non-empty.
std::string repair_directive(RepairClass repair, const std::optional<std::string>& detail);

struct CriticVerdict {
    std::string verdict;
    std::vector<std::string> reasons;
    std::optional<std::string> repair_hint;

    // A JSON object (bare, or in a ``` fence with an optional lower-case json tag) with a string
    // "verdict"; nothing when the reply is not such an object.
    static std::optional<CriticVerdict> from_response(std::string_view reply);
    // "pass", "ok" or "approve" in any letter case.
    bool is_pass() const;
};

enum class ReasoningStatus { Success, ValidatorRejected, CriticRejected, DryRunRejected, Exhausted, Terminal };

std::string_view reasoning_status_name(ReasoningStatus status);

struct ReasoningOutcome {
    std::string trace_id;
    ReasoningStatus status = ReasoningStatus::Exhausted;
    std::optional<std::string> final_sql;
    std::optional<std::string> final_response;
    uint32_t iterations = 0;
    std::optional<std::string> last_error;
    std::optional<std::string> last_repair_class;

    // {"trace_id", "status", "final_sql", "final_response", "iterations", "last_error", "last_repair_class"}
    Json to_json() const;
};

struct ReasoningRequest {
    std::string question;
    std::string schema_json;
    std::string schema_signature;
    std::string request_id;
    const KnowledgeBase* knowledge_base = nullptr;  // where the trace goes
    size_t max_iterations = 3;                      // clamped to 1..5
    bool enable_critic = false;
    SqlTarget target = SqlTarget::Sql;  // from the engine that will run the SQL
};

// Schema JSON and the repair messages so far in; the model's reply or an error out.
using GeneratorFn = std::function<LlmOutcome(const std::string& schema_json, const std::vector<ChatMessage>& repairs)>;
// Nothing when the engine accepts the SQL, else its rejection message.
using DryRunFn = std::function<std::optional<std::string>(const std::string& sql, const std::string& schema_json)>;

struct CriticAnswer {
    std::optional<std::string> error;      // the reviewer could not be asked
    std::optional<CriticVerdict> verdict;  // absent: the reply was unreadable
};
using CriticFn =
    std::function<CriticAnswer(const std::string& question, const std::string& schema_json, const std::string& sql)>;

// Throws Error when the trace cannot be started (nothing else is done then); every later failure
// is part of the outcome, and failed trace writes are only logged.
ReasoningOutcome run_reasoning_loop(const ReasoningRequest& request, const GeneratorFn& generator,
                                    const DryRunFn& dry_run = {}, const CriticFn& critic = {});

// A fresh random version-4 UUID, lower-case.
std::string new_id();

}  // namespace varnoth
