// Looking at code and interpreters without running user code: the syntax check of a Python or SQL
// snippet, and the probe for the first interpreter that answers --version.
#pragma once
#include "memory/row_record.hpp"

#include <optional>
#include <string>

namespace varnoth::analytics {

struct SyntaxCheckRequest {
    std::string language;
    std::string code;

    static const memory::RecordSchema<SyntaxCheckRequest>& schema();
    static SyntaxCheckRequest from_json(const Json& value) { return memory::record_from_json<SyntaxCheckRequest>(value); }
};

struct RuntimeProbeRequest {
    std::optional<std::string> python_executable;

    static const memory::RecordSchema<RuntimeProbeRequest>& schema();
    static RuntimeProbeRequest from_json(const Json& value) {
        return memory::record_from_json<RuntimeProbeRequest>(value);
    }
};

// {"ok", "message", "line", "column"}. Python is compiled (not run) by python3 or python in a
// private folder; SQL is parsed in process. A syntax error is an answer, not a failure.
Json check_code_syntax(const SyntaxCheckRequest& request);

// {"ok", "executable", "version", "message"}: the first candidate whose --version exits 0. A
// requested interpreter counts only when it says it is Python 3. Never throws.
Json probe_python_runtime(const RuntimeProbeRequest& request);

}  // namespace varnoth::analytics
