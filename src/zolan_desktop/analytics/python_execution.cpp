#include "analytics/python_execution.hpp"

#include "app/app_state.hpp"
#include "common/error.hpp"
#include "common/unicode_text.hpp"
#include "query_engine/capabilities.hpp"
#include "query_engine/engine.hpp"
#include "query_engine/record_reading.hpp"
#include "sessions/analytical_session.hpp"
#include "sessions/guardrails.hpp"
#include "sql/quoting.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace varnoth::analytics {

namespace {

constexpr uint64_t kDefaultSampleLimit = 1000;
constexpr uint64_t kMinSampleLimit = 50;
constexpr uint64_t kMaxSampleLimit = 5000;

// A convenience screen, not a sandbox: it catches the common ways code reaches files, processes
// and the network, and trusted mode lifts it.
constexpr std::array<std::string_view, 6> kScreened = {"import os",     "import shutil", "import subprocess",
                                                      "import socket", "pathlib.path(", "open("};

void screen_code(const std::string& code) {
    const std::string lowered = text::to_lower(code);
    for (const auto screened : kScreened)
        if (lowered.find(screened) != std::string::npos)
            throw InvalidInput(
                "Trusted mode is disabled. Filesystem/network/process imports are blocked. Enable trusted mode to "
                "continue.");
}


// The table name as SQL. Engines that list tables as "schema.table" get a dotted name that matches
// one of their tables split into its parts; the embedded engine's names (file stems) are one
// identifier even when they hold dots.
std::string sample_target(sql::Dialect dialect, const std::string& name, const std::optional<SchemaInfo>& schema) {
    const bool listed = schema && std::any_of(schema->tables.begin(), schema->tables.end(),
                                              [&](const TableInfo& t) { return t.name == name; });
    if (dialect == sql::Dialect::DuckDb || !listed || name.find('.') == std::string::npos)
        return sql::quote_identifier(dialect, name);
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t dot = name.find('.'); dot != std::string::npos; dot = name.find('.', start)) {
        parts.push_back(name.substr(start, dot - start));
        start = dot + 1;
    }
    parts.push_back(name.substr(start));
    return sql::quote_qualified_name(dialect, parts);
}

struct Samples {
    std::optional<std::map<std::string, PythonDataBindings>> tables;
    std::vector<std::string> warnings;
};

// Each sample is read under the query time-out and only while its rows' text fits a sample's bytes:
// a few rows of long texts would otherwise be held whole, and then written again for the runner.
Samples sample_datasets(const EngineRef& engine, const std::vector<std::string>& names, uint64_t limit,
                        const std::optional<SchemaInfo>& schema) {
    Samples samples;
    const std::string kind(engine->engine_kind());
    const auto caps = probe_capabilities_from_engine_kind(kind).capabilities;
    for (const auto& name : names) {
        if (caps.query_language != "sql") {
            samples.warnings.push_back("Dataset '" + name + "' was not sampled: the active engine does not run SQL.");
            continue;
        }
        try {
            const std::string statement = "SELECT * FROM " + sample_target(sql::dialect_for_engine_kind(kind), name, schema) +
                                          " LIMIT " + std::to_string(limit);
            Capped<QueryResult> sample = execute_with_timeout(engine, statement, limit, query_guardrails().timeout_ms);
            if (sample.truncated)
                samples.warnings.push_back("Dataset '" + name + "' was sampled in part: " +
                                           sample.truncation_reason.value_or("the sample was cut"));
            if (!samples.tables) samples.tables.emplace();
            (*samples.tables)[name] = PythonDataBindings{std::move(sample.result.columns), std::move(sample.result.rows)};
        } catch (const Error& e) {
            samples.warnings.push_back("Dataset '" + name + "' could not be sampled: " + e.what());
        }
    }
    return samples;
}

}  // namespace

ExecutePythonCodeRequest ExecutePythonCodeRequest::from_json(const Json& value) {
    static const record_reading::RecordShape shape{"ExecutePythonCodeRequest",
                                                   {"code", "timeout_ms", "bindings", "dataset_refs", "python_executable",
                                                    "trusted_mode", "table_sample_limit", "session_epoch"},
                                                   {true, false, false, false, false, false, false, false}};
    ExecutePythonCodeRequest request;
    record_reading::read_record(value, shape, [&](std::size_t field, const Json& v) {
        switch (field) {
            case 0: request.code = record_reading::read_string(v); break;
            case 1: request.timeout_ms = record_reading::read_optional_u64(v); break;
            case 2:
                if (!v.is_null()) request.bindings = PythonDataBindings::from_json(v, "bindings");
                break;
            case 3:
                if (!v.is_null()) request.dataset_refs = record_reading::read_string_list(v);
                break;
            case 4: request.python_executable = record_reading::read_optional_string(v); break;
            case 5: request.trusted_mode = !v.is_null() && record_reading::read_bool(v); break;
            case 6: request.table_sample_limit = record_reading::read_optional_u64(v); break;
            default: request.session_epoch = record_reading::read_optional_u64(v);
        }
    });
    return request;
}

uint64_t effective_sample_limit(std::optional<uint64_t> requested) {
    return requested ? std::clamp(*requested, kMinSampleLimit, kMaxSampleLimit) : kDefaultSampleLimit;
}

Json execute_python_code(const AppState& app, const ExecutePythonCodeRequest& request) {
    const EngineRef engine = engine_for_client_epoch(app, request.session_epoch);
    if (!request.trusted_mode) screen_code(request.code);
    const uint64_t limit = effective_sample_limit(request.table_sample_limit);

    PythonRunInput input;
    input.code = request.code;
    input.timeout_ms = request.timeout_ms;
    input.bindings = request.bindings;
    input.dataset_refs = request.dataset_refs;
    input.python_executable = request.python_executable;
    std::vector<std::string> warnings;
    if (engine) {
        try {
            input.schema_catalog = schema_info_of(engine);
        } catch (const Error&) {
            // The code runs without a catalog; describe_table then knows only the samples.
        }
        Samples samples = sample_datasets(engine, request.dataset_refs, limit, input.schema_catalog);
        input.table_bindings = std::move(samples.tables);
        warnings = std::move(samples.warnings);
    }

    PythonExecResponse response = run_python(input);
    response.warnings.insert(response.warnings.end(), warnings.begin(), warnings.end());
    if (limit < kMaxSampleLimit)
        response.warnings.push_back("Python helper table loaders return sampled rows (up to " + std::to_string(limit) +
                                    " per table) by default.");
    return response.to_json();
}

}  // namespace varnoth::analytics
