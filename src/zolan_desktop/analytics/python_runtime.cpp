#include "analytics/python_runtime.hpp"

#include "analytics/python_env.hpp"
#include "analytics/python_runner_script.hpp"
#include "common/child_process.hpp"
#include "common/error.hpp"
#include "common/json_describe.hpp"
#include "common/unicode_text.hpp"
#include "query_engine/embedded/private_dir.hpp"
#include "query_engine/record_reading.hpp"
#include "runs/pyspark_run.hpp"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace varnoth::analytics {

namespace {

constexpr uint64_t kDefaultTimeoutMs = 15'000;
constexpr uint64_t kMinTimeoutMs = 1'000;
constexpr uint64_t kMaxTimeoutMs = 120'000;
// The runner stops its worker a second after the time-out; this bounds interpreter start-up and a
// runner that hangs anyway, after which the whole group is killed.
constexpr std::chrono::seconds kHostGrace{5};
// Tables are clipped to 500 rows and prints to 1 MiB each by the runner; this bounds the rest.
constexpr std::size_t kOutputFileCap = std::size_t{64} << 20;

Json rows_json(const std::vector<Row>& rows) {
    Json out = Json::array();
    for (const auto& row : rows) out.push_back(Json(row));
    return out;
}

PythonExecTable table_from_json(const Json& value) {
    static const record_reading::RecordShape shape{
        "PythonExecTable", {"name", "columns", "rows", "row_count"}, {true, true, true, true}};
    PythonExecTable table;
    record_reading::read_record(value, shape, [&](std::size_t field, const Json& v) {
        switch (field) {
            case 0: table.name = record_reading::read_string(v); break;
            case 1: table.columns = record_reading::read_string_list(v); break;
            case 2: table.rows = record_reading::read_rows(v); break;
            default: table.row_count = record_reading::read_u64(v);
        }
    });
    return table;
}

std::string read_output_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throw Error(std::string("Failed to read Python output: ") + std::strerror(errno));
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int saved = errno;
            ::close(fd);
            throw Error(std::string("Failed to read Python output: ") + std::strerror(saved));
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > kOutputFileCap) {
            ::close(fd);
            throw Error("Failed to read Python output: the result is larger than 64 MiB");
        }
    }
    ::close(fd);
    return text;
}

Json payload_json(const PythonRunInput& input) {
    Json payload = Json::object();
    payload["bindings"] = input.bindings ? input.bindings->to_json() : Json(nullptr);
    payload["dataset_refs"] = input.dataset_refs;
    if (input.table_bindings) {
        Json tables = Json::object();
        for (const auto& [name, table] : *input.table_bindings) tables[name] = table.to_json();
        payload["table_bindings"] = std::move(tables);
    } else {
        payload["table_bindings"] = nullptr;
    }
    payload["schema_catalog"] = input.schema_catalog ? input.schema_catalog->to_json() : Json(nullptr);
    return payload;
}

PythonExecResponse timed_out_response() {
    PythonExecResponse response;
    response.stderr_text = "Execution timed out.";
    response.timed_out = true;
    response.warnings.push_back("Execution timed out before completion.");
    return response;
}

// The runner's own output (not the code's, which the runner captured) joins the response's.
void merge_stream(std::string& into, const std::string& captured_bytes) {
    const std::string captured = text::lossy_utf8(captured_bytes);
    if (text::trim(captured).empty()) return;
    into = text::trim(into).empty() ? captured : into + "\n" + captured;
}

// The first candidate that starts runs the runner; later ones are tried only when it cannot start.
ChildOutcome start_runner(const PythonRunInput& input, const std::vector<std::string>& args,
                        const std::filesystem::path& folder, std::chrono::milliseconds deadline) {
    const bool requested = input.python_executable && !text::trim(*input.python_executable).empty();
    const auto candidates = runs::python_candidates(input.python_executable);
    std::string last_failure;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const std::string& candidate = candidates[i];
        try {
            // A path from the request is run only once it says what it is.
            if (requested && i == 0 && !answers_python3(candidate)) {
                last_failure = candidate + ": not a Python 3 interpreter";
                continue;
            }
            return run_child(candidate, args, {{"TMPDIR", folder.string()}}, ChildLimits{deadline});
        } catch (const Error& e) {
            last_failure = candidate + ": " + e.what();
        }
    }
    throw Error("Failed to start Python runtime (tried python3/python). " +
                (last_failure.empty() ? std::string("No details available.") : last_failure));
}

}  // namespace

Json PythonDataBindings::to_json() const {
    Json out = Json::object();
    out["columns"] = columns;
    out["rows"] = rows_json(rows);
    return out;
}

PythonDataBindings PythonDataBindings::from_json(const Json& value, const std::string& field) {
    const auto refuse = [&](const std::string& why) -> void { throw InvalidInput("invalid `" + field + "`: " + why); };
    if (!value.is_object()) refuse("invalid type: " + record_reading::describe(value) + ", expected struct PythonDataBindings");
    PythonDataBindings bindings;
    try {
        const auto columns = value.find("columns");
        if (columns != value.end() && !columns->is_null()) bindings.columns = record_reading::read_string_list(*columns);
        const auto rows = value.find("rows");
        if (rows != value.end() && !rows->is_null()) bindings.rows = record_reading::read_rows(*rows);
    } catch (const Error& e) {
        refuse(e.what());
    }
    return bindings;
}

Json PythonExecTable::to_json() const {
    Json out = Json::object();
    out["name"] = name;
    out["columns"] = columns;
    out["rows"] = rows_json(rows);
    out["row_count"] = row_count;
    return out;
}

Json PythonExecResponse::to_json() const {
    Json out = Json::object();
    out["stdout"] = stdout_text;
    out["stderr"] = stderr_text;
    out["artifacts"] = artifacts;
    Json list = Json::array();
    for (const auto& t : tables) list.push_back(t.to_json());
    out["tables"] = std::move(list);
    out["timed_out"] = timed_out;
    out["truncated"] = truncated;
    out["warnings"] = warnings;
    return out;
}

PythonExecResponse PythonExecResponse::from_json(const Json& value) {
    static const record_reading::RecordShape shape{
        "PythonExecResponse",
        {"stdout", "stderr", "artifacts", "tables", "timed_out", "truncated", "warnings"},
        {true, true, true, true, true, true, true}};
    PythonExecResponse response;
    record_reading::read_record(value, shape, [&](std::size_t field, const Json& v) {
        switch (field) {
            case 0: response.stdout_text = record_reading::read_string(v); break;
            case 1: response.stderr_text = record_reading::read_string(v); break;
            case 2: response.artifacts = record_reading::read_string_list(v); break;
            case 3:
                if (!v.is_array()) record_reading::invalid_type(v, "a sequence");
                for (const auto& t : v) response.tables.push_back(table_from_json(t));
                break;
            case 4: response.timed_out = record_reading::read_bool(v); break;
            case 5: response.truncated = record_reading::read_bool(v); break;
            default: response.warnings = record_reading::read_string_list(v);
        }
    });
    return response;
}

uint64_t effective_timeout_ms(std::optional<uint64_t> requested) {
    return requested ? std::clamp(*requested, kMinTimeoutMs, kMaxTimeoutMs) : kDefaultTimeoutMs;
}

PythonExecResponse run_python(const PythonRunInput& input) {
    if (text::trim(input.code).empty()) throw Error("Python code is empty.");
    std::optional<embedded::PrivateDir> folder;
    try {
        folder.emplace("varnoth_python_");
    } catch (const Error& e) {
        throw Error(std::string("Failed to create temp workspace: ") + e.what());
    }
    const auto write = [&](const char* name, std::string_view content, const char* failure) {
        try {
            return folder->write_file(name, content);
        } catch (const Error& e) {
            throw Error(std::string(failure) + e.what());
        }
    };
    const auto code_path = write("user_code.py", input.code, "Failed to write Python source: ");
    const auto payload_path = write("payload.json", payload_json(input).dump(2, ' ', false, Json::error_handler_t::replace),
                                    "Failed to write payload: ");
    const auto runner_path = write("runner.py", python_runner_script(), "Failed to write runner script: ");
    const auto output_path = folder->path() / "output.json";

    const uint64_t timeout = effective_timeout_ms(input.timeout_ms);
    const std::vector<std::string> args = {runner_path.string(), code_path.string(), payload_path.string(),
                                           output_path.string(), std::to_string(timeout)};
    const auto deadline = std::chrono::milliseconds(timeout) + kHostGrace;
    const ChildOutcome ran = start_runner(input, args, folder->path(), deadline);

    std::error_code ec;
    const bool has_output = std::filesystem::is_regular_file(std::filesystem::symlink_status(output_path, ec));
    // Killed at the host deadline before the runner could report: the code ran past its time.
    if (ran.timed_out && !has_output) return timed_out_response();
    if (ran.exit_code != 0 && !has_output) throw Error("Python runner failed: " + text::lossy_utf8(ran.err));

    const std::string text = read_output_file(output_path);
    PythonExecResponse response;
    try {
        response = PythonExecResponse::from_json(parse_json_text(text));
    } catch (const Error& e) {
        throw Error(std::string("Failed to parse Python output JSON: ") + e.what());
    }
    merge_stream(response.stdout_text, ran.out);
    merge_stream(response.stderr_text, ran.err);
    if (ran.out_truncated || ran.err_truncated)
        response.warnings.push_back("Output the interpreter wrote outside the code's capture was cut at 1 MiB.");
    return response;
}

}  // namespace varnoth::analytics
