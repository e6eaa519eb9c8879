// One confined run of user Python code: a private 0700 folder holding the code, the data and the
// runner script, the runner started with the first interpreter that starts, and its JSON result
// read back. The folder is removed on every path; the runner's whole process group is killed at a
// hard deadline of the time-out plus a grace, so nothing the code started outlives the run.
#pragma once
#include "common/json.hpp"
#include "query_engine/records.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace varnoth::analytics {

// A table handed to the code: {"columns", "rows"}.
struct PythonDataBindings {
    std::vector<std::string> columns;
    std::vector<Row> rows;

    Json to_json() const;
    // Throws InvalidInput naming `field` for a value that is not such a table.
    static PythonDataBindings from_json(const Json& value, const std::string& field);
};

struct PythonExecTable {
    std::string name;
    std::vector<std::string> columns;
    std::vector<Row> rows;  // at most 500: the runner clips
    uint64_t row_count = 0; // rows before the clip

    Json to_json() const;
};

struct PythonExecResponse {
    std::string stdout_text;
    std::string stderr_text;
    std::vector<std::string> artifacts;
    std::vector<PythonExecTable> tables;
    bool timed_out = false;
    bool truncated = false;
    std::vector<std::string> warnings;

    Json to_json() const;
    // The runner's output.json; throws Error "invalid type: ..., expected struct ..." or
    // "missing field `...`".
    static PythonExecResponse from_json(const Json& value);
};

struct PythonRunInput {
    std::string code;
    std::optional<uint64_t> timeout_ms;
    std::optional<PythonDataBindings> bindings;
    std::vector<std::string> dataset_refs;
    std::optional<std::map<std::string, PythonDataBindings>> table_bindings;
    std::optional<SchemaInfo> schema_catalog;
    std::optional<std::string> python_executable;
};

// 15000 when absent, else clamped to 1000..120000.
uint64_t effective_timeout_ms(std::optional<uint64_t> requested);

// Runs the code; a failure of the code itself (a traceback, a time-out) is part of the response.
// Throws Error with the run's own message ("Python code is empty.", "Python runner failed: ...",
// "Failed to parse Python output JSON: ..."). A requested interpreter is used only once its
// --version says it is Python 3.
PythonExecResponse run_python(const PythonRunInput& input);

}  // namespace varnoth::analytics
