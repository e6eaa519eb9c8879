// What one agent tool call is given and what it answers.
#pragma once
#include "common/error.hpp"
#include "common/json.hpp"
#include "memory/rows/agent_run_rows.hpp"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace varnoth {

struct AppState;
class BoundEngine;
class KnowledgeBase;
class LlmState;
class QueryEngine;

struct ToolCall {
    std::string tool_name;
    std::string run_id;
    std::string schema_json;  // of the request that drives the run
    Json input;               // the step input, an object
    memory::AgentRunRow run;
    std::shared_ptr<KnowledgeBase> kb;
    AppState* app = nullptr;
    LlmState* llm = nullptr;
    // Whether a person approved this step; the step input cannot say so.
    bool human_approved = false;
    std::string workspace_id;  // the active workspace; the executor reads it when the caller left it empty
    // The run's steps as the caller read them when this step started (under the run's lock), so
    // tools that look back at earlier outputs need not read them again; null when not read.
    const std::vector<memory::AgentStepRow>* steps = nullptr;
    // The engine the run's SQL is written for: tools reach the data only through it (call_engine).
    std::shared_ptr<const BoundEngine> engine;
};

// The call's binding; throws ToolFailure when it carries none.
const BoundEngine& call_binding(const ToolCall& call);
// The engine a tool runs or checks the call's SQL on: the run's, while it is still the active
// one. Throws the binding's refusal once another engine is installed.
std::shared_ptr<QueryEngine> call_engine(const ToolCall& call);
// For a tool that has a model write SQL for the call's engine: throws the binding's refusal once
// another engine is installed, before any model call is spent on SQL no step would run.
void require_call_engine(const ToolCall& call);

// The payload (the step's output as compact JSON text) and the four-key result record.
struct ToolSuccess {
    std::string payload;
    Json record;
};

// A tool's own failure: its message becomes the step's error.
class ToolFailure : public Error {
public:
    using Error::Error;
};

// {"tool", "summary", "confidence", "rationale"} in this order.
Json tool_record(const std::string& tool, Json summary, double confidence, const std::string& rationale);

// Step-input readers: a value of the wrong JSON type counts as absent; an integer counts only when
// written without fraction or exponent.
std::optional<std::string> input_string(const Json& input, const char* key);
std::optional<int64_t> input_integer(const Json& input, const char* key);
// The value under the key, whatever its type (JSON null included), or nothing when absent.
std::optional<Json> input_value(const Json& input, const char* key);
// A required string: throws ToolFailure "{tool} requires {key}" when absent or of another type.
std::string required_string(const Json& input, const std::string& tool, const char* key);

// The row count of a proposal's cost preview: "sample_rows" clamped to 10..50000, else 500.
int64_t sample_rows_hint(const Json& input);

}  // namespace varnoth
