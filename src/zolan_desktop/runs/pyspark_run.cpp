#include "runs/pyspark_run.hpp"

#include "common/ascii_case.hpp"
#include "common/child_process.hpp"
#include "common/error.hpp"
#include "common/json_optional.hpp"
#include "common/unicode_text.hpp"
#include "pipeline/pyspark_compiler.hpp"
#include "runs/run_log.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace varnoth::runs {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
// A traceback's line is well under a KiB; a longer one is data the script printed, kept as its
// start so the run's log keeps the line and the process does not hold it whole.
constexpr std::size_t kLogLineBytes = 32 * 1024;

constexpr auto kKillGrace = std::chrono::seconds(5);
// A run that takes longer than a day is stopped like a cancelled one.
constexpr auto kChildTimeLimit = std::chrono::hours(24);

// The run id carries the pipeline id as the user typed it; only plain characters go in a path.
std::string safe_name(const std::string& run_id) {
    std::string out;
    for (char c : run_id) out += std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' ? c : '_';
    return out.substr(0, 80);
}

// The script in a fresh private folder, created exclusively so nothing planted there is run.
fs::path write_script(const std::string& run_id, const std::string& script) {
    std::string pattern = (fs::temp_directory_path() / ("varnoth_pyspark_" + safe_name(run_id) + "_XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw Error("Could not create PySpark tempdir: " + std::string(std::strerror(errno)));
    const fs::path path = fs::path(pattern) / "pipeline.py";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool written = fd >= 0;
    for (size_t done = 0; written && done < script.size();) {
        const ssize_t n = ::write(fd, script.data() + done, script.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) written = false;
        else done += static_cast<size_t>(n);
    }
    const int saved = errno;
    if (fd >= 0) ::close(fd);
    if (!written) {
        std::error_code ignored;
        fs::remove_all(pattern, ignored);
        throw Error("Could not write PySpark script: " + std::string(std::strerror(saved)));
    }
    return path;
}

struct Started {
    std::optional<ChildProcess> child;
    std::string interpreter;
};

Started start_interpreter(const KnowledgeBase& kb, const std::string& run_id, const fs::path& script) {
    const auto candidates = python_candidates(std::nullopt);
    std::string last_failure = "no spawn attempts";
    for (const auto& candidate : candidates) {
        try {
            return {ChildProcess::start(candidate, {script.string()},
                                        {{"PYSPARK_PYTHON", candidate}, {"SPARK_LOCAL_IP", "127.0.0.1"}}),
                    candidate};
        } catch (const Error& e) {
            last_failure = candidate + ": " + e.what();
        }
    }
    std::string names;
    for (const auto& c : candidates) names += (names.empty() ? "" : ", ") + c;
    log_run_line(kb, run_id, "error",
                 "No Python interpreter found. Install Python 3 (and `pip install pyspark`) to run this pipeline "
                 "locally. Tried: " +
                     names + " (" + last_failure + ")");
    return {};
}

// Waits for the child; a cancel or the time limit sends TERM to its group, KILL after the grace.
void wait_for(ChildProcess& child, const CancelToken& cancel) {
    const auto started = Clock::now();
    std::optional<Clock::time_point> terminated;
    while (!child.try_reap()) {
        const bool stop = cancel.cancelled() || Clock::now() - started > kChildTimeLimit;
        if (stop && !terminated) {
            child.signal_group(SIGTERM);
            terminated = Clock::now();
        } else if (terminated && Clock::now() - *terminated > kKillGrace) {
            child.signal_group(SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

std::vector<std::string> python_candidates(const std::optional<std::string>& preferred) {
    std::vector<std::string> out;
    if (preferred) {
        const std::string trimmed{text::trim(*preferred)};
        if (!trimmed.empty()) out.push_back(trimmed);
    }
    for (const char* name : {"python3", "python"})
        if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
    return out;
}

bool line_looks_like_error(std::string_view line) {
    const std::string lower = text::ascii_lower(line);
    return lower.find("error") != std::string::npos || lower.find("exception") != std::string::npos ||
           lower.find("traceback") != std::string::npos || lower.starts_with("py4j") ||
           lower.find(" failed ") != std::string::npos;
}

std::string run_local_pyspark_pipeline(const KnowledgeBase& kb, const LocalRun& run, const CancelToken& cancel) {
    const std::string& r = run.run_id;
    const auto compiled = pipeline::compile_for_pyspark(run.spec, run.schedule, "local_stub");
    if (!compiled.errors.empty()) {
        for (const auto& error : compiled.errors) log_run_line(kb, r, "error", error);
        return "failed";
    }
    for (const auto& warning : compiled.warnings) log_run_line(kb, r, "warn", warning);
    fs::path script;
    try {
        script = write_script(r, compiled.script);
    } catch (const Error& e) {
        log_run_line(kb, r, "error", e.what());
        return "failed";
    }
    log_run_line(kb, r, "info", "Compiled PySpark script written to " + script.string());

    Started started = start_interpreter(kb, r, script);
    std::error_code ignored;
    if (!started.child) {
        fs::remove_all(script.parent_path(), ignored);
        return "failed";
    }
    ChildProcess& child = *started.child;
    std::thread out_pump([&] {
        read_lines(child.stdout_fd(), kLogLineBytes, [&](const std::string& line) { log_run_line(kb, r, "info", line); });
    });
    std::thread err_pump([&] {
        read_lines(child.stderr_fd(), kLogLineBytes, [&](const std::string& line) {
            log_run_line(kb, r, line_looks_like_error(line) ? "error" : "info", line);
        });
    });
    std::string status = "succeeded";
    try {
        wait_for(child, cancel);
    } catch (const Error& e) {
        log_run_line(kb, r, "error", std::string("PySpark process wait failed: ") + e.what());
        status = "failed";
    }
    // The pipes end when every process of the group has closed them; the group is gone by now
    // unless a grandchild kept them, which the KILL below ends.
    if (status == "failed") child.signal_group(SIGKILL);
    out_pump.join();
    err_pump.join();
    fs::remove_all(script.parent_path(), ignored);
    if (status == "failed") return status;
    if (child.exit_code() == 0) return "succeeded";
    log_run_line(kb, r, "error",
                 "PySpark pipeline exited with non-zero status. Common causes: PySpark not installed (`pip install "
                 "pyspark`), Java 8+ not on PATH, or a runtime error in a step. See log lines above for the Spark "
                 "traceback.",
                 Json{{"exit_code", or_null(child.exit_code())},
                      {"interpreter", started.interpreter},
                      {"script_path", text::lossy_utf8(script.string())}}
                     .dump());
    return "failed";
}

}  // namespace varnoth::runs
