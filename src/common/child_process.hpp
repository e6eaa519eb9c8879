// A child process in its own process group, its standard input /dev/null, its standard output
// and error on pipes. The group lets a stop reach whatever the child started (a Spark driver and
// its JVM, a forked worker) as well.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varnoth {

class ChildProcess {
public:
    // Starts `program` (looked up on PATH) with `args`, the environment of this process plus
    // `extra_env`. Throws Error with the system's reason when it cannot start.
    static ChildProcess start(const std::string& program, const std::vector<std::string>& args,
                              const std::vector<std::pair<std::string, std::string>>& extra_env);

    // Takes over a child this process forked itself, which made itself a process group leader,
    // with the read ends of the pipes on its standard output and error.
    static ChildProcess adopt(pid_t pid, int stdout_fd, int stderr_fd);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    // Kills and reaps a child that was never waited for.
    ~ChildProcess();

    // Read ends of the pipes; the caller reads them (on threads of its own) until end of file.
    int stdout_fd() const { return out_fd_; }
    int stderr_fd() const { return err_fd_; }

    // Sends `signal` to the child's whole process group.
    void signal_group(int signal) const;

    // Whether it has ended, without waiting; the exit code (or a signal) is kept.
    bool try_reap();
    // Whether it has ended, leaving it unreaped so that its group id cannot be reused yet.
    bool has_exited() const;
    // After it has ended: the exit code, or nothing when a signal ended it.
    std::optional<int> exit_code() const { return exit_code_; }
    // After it has ended: the signal that ended it, if one did.
    std::optional<int> end_signal() const { return end_signal_; }

private:
    ChildProcess() = default;
    pid_t pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    bool reaped_ = false;
    std::optional<int> exit_code_;
    std::optional<int> end_signal_;
};

struct ChildLimits {
    // After this the whole group gets SIGKILL.
    std::chrono::milliseconds deadline{10'000};
    // Bytes kept of each stream; the rest is read and dropped so the child never blocks.
    std::size_t output_cap = 1 << 20;
};

struct ChildOutcome {
    std::optional<int> exit_code;  // nothing when a signal ended it
    std::optional<int> end_signal;  // the signal that ended it, ours at the deadline included
    std::string out;
    std::string err;
    bool timed_out = false;
    bool out_truncated = false;
    bool err_truncated = false;
};

// Collects both streams of `child` (capped) until it ends and its pipes go quiet, and then kills
// whatever is left of its group, so nothing it started outlives the call. At the deadline, or when
// `cancelled` answers true, the group gets SIGKILL.
ChildOutcome collect_child(ChildProcess child, const ChildLimits& limits, const std::function<bool()>& cancelled = {});

// Starts the child and collects it as above. Throws Error when it cannot start.
ChildOutcome run_child(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::pair<std::string, std::string>>& extra_env, const ChildLimits& limits,
                       const std::function<bool()>& cancelled = {});

// Reads `fd` to its end, calling `line` for each line without its ending (a last line without one
// included). Bytes that are not UTF-8 are replaced. A line past `max_line_bytes` is given as its
// first `max_line_bytes` and a note of its length, so a program that writes without line ends
// holds no more than that. Closes nothing.
void read_lines(int fd, std::size_t max_line_bytes, const std::function<void(const std::string&)>& line);

}  // namespace varnoth
