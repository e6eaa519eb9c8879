/*
 * Checks a snippet's syntax and looks for a working Python interpreter, answering both as JSON
 * objects with fixed keys. Python source is written to a private folder and compiled by a child
 * process that prints its verdict as JSON, which is then read back field by field; SQL goes to the
 * in-process parser. The interpreter probe runs candidates one after another until one qualifies,
 * remembering the latest failure for its message.
 */
#include "analytics/python_checks.hpp"

#include "common/ascii_case.hpp"
#include "common/child_process.hpp"
#include "common/error.hpp"
#include "common/json_describe.hpp"
#include "common/time.hpp"
#include "common/unicode_text.hpp"
#include "query_engine/embedded/private_dir.hpp"
#include "runs/pyspark_run.hpp"
#include "sql/parser.hpp"

#include <nlohmann/json.hpp>

#include <chrono>

namespace varnoth::analytics {

namespace {

// Applies to each child process, not to a whole request: a probe in which three candidates hang
// can take about 30 seconds.
constexpr std::chrono::seconds kCheckDeadline{10};

// Compiles the file named by its argument without executing it.
constexpr const char* kSyntaxChecker = R"py(import json, sys, pathlib
path = pathlib.Path(sys.argv[1])
source = path.read_text(encoding="utf-8")
try:
    compile(source, str(path), "exec")
    print(json.dumps({"ok": True}))
except SyntaxError as e:
    print(json.dumps({"ok": False, "message": e.msg, "line": e.lineno, "column": e.offset}))
)py";

// All four keys are present in every answer; whatever does not apply is null.
Json syntax_answer(bool ok, Json message = nullptr, Json line = nullptr, Json column = nullptr) {
    Json out = Json::object();
    out["ok"] = ok;
    out["message"] = std::move(message);
    out["line"] = std::move(line);
    out["column"] = std::move(column);
    return out;
}

// `is` is one of Json's own type tests. A member of the wrong type is treated like a missing one,
// so odd checker output yields null instead of a conversion error.
Json member_if(const Json& doc, const char* key, bool (Json::*is)() const noexcept) {
    const auto it = doc.find(key);
    return it != doc.end() && ((*it).*is)() ? *it : Json(nullptr);
}

Json check_python(const std::string& code) {
    // Stays in scope until the function returns, because the child reads the file from this
    // folder.
    const embedded::PrivateDir folder("varnoth_python_");
    std::filesystem::path file;
    try {
        file = folder.write_file("varnoth_syntax_" + std::to_string(time::now_unix_ms()) + ".py", code);
    } catch (const Error& e) {
        throw Error(std::string("Failed to write temp python file: ") + e.what());
    }
    std::optional<ChildOutcome> ran;
    std::string last_failure;
    for (const char* name : {"python3", "python"}) {
        try {
            // Only an Error from `run_child` moves on to "python". Once a child has run, its
            // outcome is final, even a timeout or a non-zero exit.
            ran = run_child(name, {"-c", kSyntaxChecker, file.string()}, {{"TMPDIR", folder.path().string()}},
                            ChildLimits{kCheckDeadline});
            break;
        } catch (const Error& e) {
            last_failure = std::string(name) + ": " + e.what();
        }
    }
    if (!ran)
        throw Error("Failed to start Python runtime for syntax validation (tried python3/python). " +
                    (last_failure.empty() ? std::string("No details available.") : last_failure));
    // Tested before the exit code so that a timeout gets its own message rather than the general
    // failure text.
    if (ran->timed_out) return syntax_answer(false, "Python syntax validation timed out");
    // The checker catches SyntaxError and still exits with 0, so a non-zero exit means something
    // else went wrong, such as source that is not valid UTF-8. The child's error output then
    // becomes the message.
    if (ran->exit_code != 0) {
        const std::string err = text::lossy_utf8(ran->err);
        return syntax_answer(false, text::trim(err).empty() ? std::string("Python syntax validation failed") : err);
    }
    Json doc;
    try {
        doc = parse_json_text(text::trim(text::lossy_utf8(ran->out)));
    } catch (const JsonSyntaxError& e) {
        throw Error(std::string("Failed to parse python syntax output: ") + e.what());
    }
    if (!doc.is_object()) throw Error("Failed to parse python syntax output: not a JSON object");
    const Json ok = member_if(doc, "ok", &Json::is_boolean);
    // Positions are passed on only as non-negative integers; a missing, null or negative one
    // becomes null.
    const auto position = [&](const char* key) {
        const Json v = member_if(doc, key, &Json::is_number_integer);
        return v.is_null() || v.get<std::int64_t>() < 0 ? Json(nullptr) : v;
    };
    // Only a real JSON `true` counts as success; a missing or non-boolean "ok" is reported as
    // false.
    return syntax_answer(ok.is_boolean() && ok.get<bool>(), member_if(doc, "message", &Json::is_string),
                         position("line"), position("column"));
}

Json probe_answer(bool ok, Json executable, Json version, Json message) {
    Json out = Json::object();
    out["ok"] = ok;
    out["executable"] = std::move(executable);
    out["version"] = std::move(version);
    out["message"] = std::move(message);
    return out;
}

}  // namespace

const memory::RecordSchema<SyntaxCheckRequest>& SyntaxCheckRequest::schema() {
    using R = SyntaxCheckRequest;
    static const memory::RecordSchema<R> s("ValidateCodeSyntaxRequest", memory::KeyStyle::snake_case,
                                           {{"language", &R::language}, {"code", &R::code}});
    return s;
}

const memory::RecordSchema<RuntimeProbeRequest>& RuntimeProbeRequest::schema() {
    using R = RuntimeProbeRequest;
    static const memory::RecordSchema<R> s("ValidatePythonRuntimeRequest", memory::KeyStyle::snake_case,
                                           {{"python_executable", &R::python_executable}});
    return s;
}

Json check_code_syntax(const SyntaxCheckRequest& request) {
    // Blank code passes before the language is looked at, so even an unsupported language gets an
    // ok answer here.
    if (text::trim(request.code).empty()) return syntax_answer(true);
    const std::string language = text::ascii_lower(text::trim(request.language));
    if (language == "python") return check_python(request.code);
    if (language == "sql") {
        const auto parsed = sql::count_statements(request.code);
        // The SQL parser's message is passed on without a position, so line and column stay null.
        return parsed.syntax_error ? syntax_answer(false, *parsed.syntax_error) : syntax_answer(true);
    }
    throw InvalidInput("Unsupported language for syntax validation: " + language);
}

Json probe_python_runtime(const RuntimeProbeRequest& request) {
    const auto candidates = runs::python_candidates(request.python_executable);
    // A blank path counts as not requested. The `i == 0` test below relies on the caller's
    // interpreter being first in the candidate list.
    const bool requested = request.python_executable && !text::trim(*request.python_executable).empty();
    std::optional<std::string> last_failure;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const std::string& candidate = candidates[i];
        try {
            const ChildOutcome ran = run_child(candidate, {"--version"}, {}, ChildLimits{kCheckDeadline});
            if (ran.exit_code != 0) {
                last_failure = ran.timed_out ? candidate + ": --version timed out" : text::lossy_utf8(ran.err);
                continue;
            }
            std::string version(text::trim(text::lossy_utf8(ran.out)));
            // Python 2 and early Python 3 releases print their version to stderr, so an empty
            // stdout is not yet a failure.
            if (version.empty()) version = std::string(text::trim(text::lossy_utf8(ran.err)));
            // A path the caller names is trusted only once it says what it is.
            if (requested && i == 0 && !version.starts_with("Python 3.")) {
                last_failure = candidate + ": not a Python 3 interpreter";
                continue;
            }
            return probe_answer(true, candidate, version, nullptr);
        } catch (const Error& e) {
            last_failure = e.what();
        }
    }
    // Reports the failure of the last candidate tried, not of the first.
    return probe_answer(false, nullptr, nullptr, last_failure ? *last_failure : "Unable to validate Python runtime");
}

}  // namespace varnoth::analytics
