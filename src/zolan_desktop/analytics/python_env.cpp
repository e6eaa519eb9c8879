/*
 * Creates virtual environments and installs packages by running a Python interpreter as a child
 * process. Both operations take an ordered candidate list, hold an interpreter named by the caller
 * to a version check, and fall through to the next candidate when one does not qualify. Bad input
 * throws before any process starts, while a venv or pip run that fails comes back as a JSON answer
 * with "ok" false and a message.
 */
#include "analytics/python_env.hpp"

#include "common/child_process.hpp"
#include "common/error.hpp"
#include "common/unicode_text.hpp"
#include "runs/pyspark_run.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <regex>

namespace varnoth::analytics {

namespace {

// These limits apply per child process, so creating an environment can take up to 120 seconds for
// each candidate tried.
constexpr std::chrono::seconds kVersionDeadline{10};
constexpr std::chrono::seconds kVenvDeadline{120};
constexpr std::chrono::seconds kPipDeadline{600};

// A name with optional extras and optional version clauses: "pandas", "requests[socks]>=2,<3".
bool is_requirement(const std::string& text) {
    // The whole text must match. "pandas>=2, <3" passes; "-r" and "./pkg" fail on their first
    // character, "pandas>=" lacks a version, and "pkg @ https" fails because "@" is not an
    // accepted operator. The pattern is static, so it is compiled only once.
    static const std::regex form(
        R"(^[A-Za-z0-9]([A-Za-z0-9._-]*[A-Za-z0-9])?(\[[A-Za-z0-9._-]+(,[A-Za-z0-9._-]+)*\])?)"
        R"((\s*(===|==|!=|~=|>=|<=|>|<)\s*[A-Za-z0-9.*+!_-]+(\s*,\s*(===|==|!=|~=|>=|<=|>|<)\s*[A-Za-z0-9.*+!_-]+)*)?$)");
    return std::regex_match(text, form);
}

// The marker goes after the decoded text, so a reader can tell a cut log from a complete one.
std::string stream_text(const std::string& bytes, bool truncated) {
    std::string text = text::lossy_utf8(bytes);
    if (truncated) text += "\n[output truncated at 1 MiB]";
    return text;
}

// Whether `candidate` (the caller's own when `requested`) may be used: ours are used as found.
bool usable(const std::string& candidate, bool requested) { return !requested || answers_python3(candidate); }

}  // namespace

// Needs both a zero exit and the right text: "Python 3.11.4" qualifies, "Python 2.7.18" does not.
// Stderr is read when stdout is empty, as old interpreters print their version there. An Error
// from `run_child` passes through, so callers that want to try another candidate must catch it.
bool answers_python3(const std::string& interpreter) {
    const ChildOutcome ran = run_child(interpreter, {"--version"}, {}, ChildLimits{kVersionDeadline});
    std::string version(text::trim(text::lossy_utf8(ran.out)));
    if (version.empty()) version = std::string(text::trim(text::lossy_utf8(ran.err)));
    return ran.exit_code == 0 && version.starts_with("Python 3.");
}

const memory::RecordSchema<CreateVenvRequest>& CreateVenvRequest::schema() {
    using R = CreateVenvRequest;
    static const memory::RecordSchema<R> s("CreatePythonVenvRequest", memory::KeyStyle::snake_case,
                                           {{"venv_path", &R::venv_path}, {"base_python", &R::base_python}});
    return s;
}

// Decoded by hand, stopping at the first problem. A null `packages` counts as missing, while a
// null `python_executable` counts as not given. An empty list is accepted here and refused later
// by `install_python_packages`.
InstallPackagesRequest InstallPackagesRequest::from_json(const Json& value) {
    if (!value.is_object()) throw InvalidInput("invalid type: expected struct InstallPythonPackagesRequest");
    InstallPackagesRequest request;
    const auto packages = value.find("packages");
    if (packages == value.end() || packages->is_null()) throw InvalidInput("missing field `packages`");
    if (!packages->is_array()) throw InvalidInput("invalid type for `packages`, expected a sequence");
    for (const auto& p : *packages) {
        if (!p.is_string()) throw InvalidInput("invalid type in `packages`, expected a string");
        request.packages.push_back(p.get<std::string>());
    }
    const auto executable = value.find("python_executable");
    if (executable != value.end() && !executable->is_null()) {
        if (!executable->is_string()) throw InvalidInput("invalid type for `python_executable`, expected a string");
        request.python_executable = executable->get<std::string>();
    }
    return request;
}

Json create_python_venv(const CreateVenvRequest& request) {
    const std::string path(text::trim(request.venv_path));
    if (path.empty()) throw InvalidInput("venv_path is required");
    const bool requested = request.base_python && !text::trim(*request.base_python).empty();
    const auto candidates = runs::python_candidates(request.base_python);
    std::optional<std::string> last_failure;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const std::string& candidate = candidates[i];
        try {
            // Only the caller's interpreter costs an extra version run; for the others `usable`
            // returns at once.
            if (!usable(candidate, requested && i == 0)) {
                last_failure = candidate + ": not a Python 3 interpreter";
                continue;
            }
            const ChildOutcome ran = run_child(candidate, {"-m", "venv", path}, {}, ChildLimits{kVenvDeadline});
            if (ran.exit_code == 0) {
                Json out = Json::object();
                out["ok"] = true;
                out["message"] = "Created virtual environment at " + path;
                // Composed from the requested path, not looked up: "envs/a" gives
                // "envs/a/bin/python", and a relative path stays relative.
                out["python_executable"] = path + "/bin/python";
                return out;
            }
            const std::string err = text::lossy_utf8(ran.err);
            // The timeout is tested first, since a stopped process may have left partial error
            // output that would hide the real cause.
            last_failure = ran.timed_out                ? candidate + ": python -m venv timed out"
                           : text::trim(err).empty() ? std::string("python -m venv failed")
                                                     : err;
        } catch (const Error& e) {
            last_failure = e.what();
        }
    }
    // Reached when no candidate succeeded; the message describes only the last one tried.
    Json out = Json::object();
    out["ok"] = false;
    out["message"] = last_failure ? *last_failure : "Failed to create virtual environment";
    out["python_executable"] = nullptr;
    return out;
}

Json install_python_packages(const InstallPackagesRequest& request) {
    std::vector<std::string> packages;
    // Blank entries are skipped, but one malformed entry refuses the whole request, so nothing is
    // installed from a partly valid list.
    for (const auto& p : request.packages) {
        std::string trimmed(text::trim(p));
        if (trimmed.empty()) continue;
        // pip reads options, paths and URLs from the same list; only index names are taken here.
        if (!is_requirement(trimmed))
            throw InvalidInput("Not a package requirement: " + trimmed +
                               " (give a package name with an optional version, such as pandas>=2)");
        packages.push_back(std::move(trimmed));
    }
    if (packages.empty()) throw InvalidInput("No packages provided.");

    const bool requested = request.python_executable && !text::trim(*request.python_executable).empty();
    const auto candidates = runs::python_candidates(request.python_executable);
    std::optional<std::string> chosen;
    for (std::size_t i = 0; i < candidates.size() && !chosen; ++i) {
        // A candidate that throws is skipped and the next is tried. This also holds for the
        // caller's own interpreter, so the "command" field shows which one was finally used.
        try {
            // Any of ours that starts will do; the caller's own must say it is Python 3.
            if (answers_python3(candidates[i]) || !(requested && i == 0)) chosen = candidates[i];
        } catch (const Error&) {
        }
    }
    if (!chosen) throw InvalidInput("No valid Python executable found for package installation.");

    // "--no-input" keeps pip from waiting at a prompt until the deadline. "--only-binary :all:"
    // restricts it to prebuilt wheels, so a package offered only as source fails instead of being
    // built. The closing "--" ends option parsing, so it must stay last, directly before the
    // package names.
    std::vector<std::string> args = {"-m", "pip", "install", "--no-input", "--only-binary", ":all:", "--"};
    args.insert(args.end(), packages.begin(), packages.end());
    // For display only: the parts are joined with spaces and no quoting, while the child receives
    // the separate `args`.
    std::string command = *chosen;
    for (const auto& a : args) command += " " + a;
    ChildOutcome ran;
    try {
        ran = run_child(*chosen, args, {}, ChildLimits{kPipDeadline});
    } catch (const Error& e) {
        throw Error(std::string("Failed to run pip install: ") + e.what());
    }
    // From here on a failure is an answer: a non-zero exit returns "ok" false together with both
    // logs, and only an Error from `run_child` throws.
    const bool ok = ran.exit_code == 0;
    Json out = Json::object();
    out["ok"] = ok;
    out["command"] = command;
    out["stdout"] = stream_text(ran.out, ran.out_truncated);
    out["stderr"] = stream_text(ran.err, ran.err_truncated) + (ran.timed_out ? "\npip install timed out" : "");
    out["message"] = ok ? "Packages installed successfully." : "pip install failed. See logs.";
    return out;
}

}  // namespace varnoth::analytics
