// The execute_python_code command: the session check, the screen of untrusted code, samples of
// the datasets the code asked for from the active engine, then one confined run.
#pragma once
#include "analytics/python_runtime.hpp"

namespace varnoth {
struct AppState;
}

namespace varnoth::analytics {

struct ExecutePythonCodeRequest {
    std::string code;
    std::optional<uint64_t> timeout_ms;
    std::optional<PythonDataBindings> bindings;
    std::vector<std::string> dataset_refs;
    std::optional<std::string> python_executable;
    bool trusted_mode = false;
    std::optional<uint64_t> table_sample_limit;
    std::optional<uint64_t> session_epoch;

    // Read by hand: bindings and lists of text are beyond the record reader.
    static ExecutePythonCodeRequest from_json(const Json& value);
};

// 1000 when absent, else clamped to 50..5000.
uint64_t effective_sample_limit(std::optional<uint64_t> requested);

// The response JSON. Throws StaleSession for an old epoch, InvalidInput for screened code, Error
// with the runtime's message. The engine handle is copied: no lock is held while samples are read
// or the code runs. A dataset that cannot be sampled is named in a warning.
Json execute_python_code(const AppState& app, const ExecutePythonCodeRequest& request);

}  // namespace varnoth::analytics
