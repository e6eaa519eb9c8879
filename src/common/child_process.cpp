/*
 * Starts a program in a process group of its own, collects what it prints under a deadline and a
 * size cap, and splits a stream into lines. run_child spawns the child and hands it by value to
 * collect_child, which reads both pipes until they close and the child has ended, then kills the
 * group and reaps the child. Group signals must come before the reap: until then the pid, which is
 * also the group id, cannot be given to another process. read_lines takes any readable descriptor
 * and shares no state with the rest.
 */
#include "common/child_process.hpp"

#include "common/error.hpp"
#include "common/unicode_text.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace varnoth {

namespace {

// Resets the descriptor to -1, so closing it again does nothing and cannot hit a number the system
// has since reused.
void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

ChildProcess ChildProcess::start(const std::string& program, const std::vector<std::string>& args,
                                 const std::vector<std::pair<std::string, std::string>>& extra_env) {
    int out[2], err[2];
    // Close-on-exec keeps the raw pipe ends out of the started program. The dup2 copies on its
    // standard output and error do not carry the flag and stay open.
    if (::pipe2(out, O_CLOEXEC) != 0) throw Error(std::strerror(errno));
    if (::pipe2(err, O_CLOEXEC) != 0) {
        // The close calls may overwrite errno, so the reason for the failure is saved first.
        const int saved = errno;
        ::close(out[0]);
        ::close(out[1]);
        throw Error(std::strerror(saved));
    }
    std::vector<std::string> env_text;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        // The "=" is part of the comparison, so an extra PATH replaces "PATH=/bin" but leaves
        // "PATH_INFO=x" in place.
        for (const auto& [name, value] : extra_env) replaced = replaced || entry.starts_with(name + "=");
        if (!replaced) env_text.push_back(entry);
    }
    for (const auto& [name, value] : extra_env) env_text.push_back(name + "=" + value);
    // Both arrays point into the strings of env_text and arg_text, so neither vector may change
    // between here and the spawn.
    std::vector<char*> envp, argv;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> arg_text{program};
    arg_text.insert(arg_text.end(), args.begin(), args.end());
    for (auto& a : arg_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group whose id is the child's own pid, which is what lets kill(-pid)
    // reach the child and its descendants in that group.
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(out[1]);
    ::close(err[1]);
    // posix_spawnp returns the error number rather than setting errno. The write ends are closed
    // by now in either case; if this process kept them, reading the pipes would not reach end of
    // file.
    if (rc != 0) {
        ::close(out[0]);
        ::close(err[0]);
        throw Error(std::strerror(rc));
    }
    return adopt(pid, out[0], err[0]);
}

ChildProcess ChildProcess::adopt(pid_t pid, int stdout_fd, int stderr_fd) {
    ChildProcess child;
    child.pid_ = pid;
    child.out_fd_ = stdout_fd;
    child.err_fd_ = stderr_fd;
    return child;
}

// The source is left with no pid, no descriptors and marked as reaped, so its destructor neither
// kills the child nor closes the pipes that moved.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), out_fd_(other.out_fd_), err_fd_(other.err_fd_), reaped_(other.reaped_),
      exit_code_(other.exit_code_), end_signal_(other.end_signal_) {
    other.pid_ = -1;
    other.out_fd_ = other.err_fd_ = -1;
    other.reaped_ = true;
}

// The kill comes first because the wait blocks until the child ends. A child already reaped only
// has its pipes closed.
ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !reaped_) {
        ::kill(-pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    close_fd(out_fd_);
    close_fd(err_fd_);
}

// Does nothing once the child is reaped, when its pid may belong to an unrelated process.
void ChildProcess::signal_group(int signal) const {
    if (pid_ > 0 && !reaped_) ::kill(-pid_, signal);
}

bool ChildProcess::try_reap() {
    if (reaped_) return true;
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == 0) return false;
    if (done < 0) {
        // An interrupted wait counts as "not ended yet", so the caller simply asks again.
        if (errno == EINTR) return false;
        throw Error(std::string("waitpid: ") + std::strerror(errno));
    }
    reaped_ = true;
    // Exactly one of the two is set: exit(3) gives exit_code_ 3 and no signal, while SIGKILL gives
    // end_signal_ 9 and no exit code.
    if (WIFEXITED(status)) exit_code_ = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) end_signal_ = WTERMSIG(status);
    return true;
}

bool ChildProcess::has_exited() const {
    if (reaped_) return true;
    // Zeroed because waitid also returns 0 when the child is still running; si_pid then stays 0
    // and does not match pid_.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
    return info.si_pid == pid_;
}

namespace {

// Appends what can be read now; false at end of file.
bool drain(int fd, std::string& kept, bool& truncated, std::size_t cap) {
    char buffer[65536];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // An interrupted or not-ready read leaves the stream open; other errors end it like end of
    // file.
    if (n < 0) return errno == EINTR || errno == EAGAIN;
    if (n == 0) return false;
    // With a cap of 1000 and 900 bytes kept, room is 100: a read of 250 appends 100, drops 150 and
    // sets truncated.
    const std::size_t room = kept.size() < cap ? cap - kept.size() : 0;
    kept.append(buffer, std::min(room, static_cast<std::size_t>(n)));
    if (static_cast<std::size_t>(n) > room) truncated = true;
    return true;
}

}  // namespace

ChildOutcome collect_child(ChildProcess child, const ChildLimits& limits, const std::function<bool()>& cancelled) {
    ChildOutcome outcome;
    const auto deadline = std::chrono::steady_clock::now() + limits.deadline;
    bool out_open = true, err_open = true;
    for (;;) {
        if (std::chrono::steady_clock::now() >= deadline || (cancelled && cancelled())) {
            // Stays false when a cancel ended the loop before the deadline.
            outcome.timed_out = std::chrono::steady_clock::now() >= deadline;
            break;
        }
        // Asked before the poll on purpose: if the child had already ended and the poll then stays
        // quiet, nothing it wrote itself is left in the pipes.
        const bool exited = child.has_exited();
        if (!out_open && !err_open && exited) break;
        // poll skips a negative descriptor, so a stream at end of file no longer wakes the loop.
        // The 20 ms limit bounds how late the deadline or a cancel is noticed.
        pollfd fds[2] = {{out_open ? child.stdout_fd() : -1, POLLIN, 0}, {err_open ? child.stderr_fd() : -1, POLLIN, 0}};
        const int ready = ::poll(fds, 2, 20);
        if (ready < 0 && errno != EINTR) break;
        // The child has ended but something it started holds the pipes open and is quiet: what it
        // would still write is not waited for, and the group kill below ends it.
        if (ready == 0 && exited) break;
        // A hangup can arrive without POLLIN; the read then returns 0 and marks the stream closed.
        if (out_open && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            out_open = drain(child.stdout_fd(), outcome.out, outcome.out_truncated, limits.output_cap);
        if (err_open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
            err_open = drain(child.stderr_fd(), outcome.err, outcome.err_truncated, limits.output_cap);
    }
    // The child is not reaped yet, so its group id still names only its own processes.
    child.signal_group(SIGKILL);
    while (!child.try_reap()) ::usleep(1000);
    outcome.exit_code = child.exit_code();
    outcome.end_signal = child.end_signal();
    return outcome;
}

ChildOutcome run_child(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::pair<std::string, std::string>>& extra_env, const ChildLimits& limits,
                       const std::function<bool()>& cancelled) {
    return collect_child(ChildProcess::start(program, args, extra_env), limits, cancelled);
}

void read_lines(int fd, std::size_t max_line_bytes, const std::function<void(const std::string&)>& line) {
    std::string kept;        // the line so far, up to `max_line_bytes` of it
    std::size_t length = 0;  // the whole line so far
    auto deliver = [&](bool ended) {
        std::string_view text(kept);
        const bool cut = length > kept.size();
        // Only a complete, uncut line loses its '\r': the last kept byte of a cut line is not its
        // ending.
        if (ended && !cut && !text.empty() && text.back() == '\r') text.remove_suffix(1);
        std::string out = text::lossy_utf8(text);
        if (cut)
            out += " ... [a line of " + std::to_string(length) + " bytes, cut to its first " +
                   std::to_string(max_line_bytes) + "]";
        line(out);
        kept.clear();
        length = 0;
    };
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (std::string_view rest(buffer, static_cast<size_t>(n)); !rest.empty();) {
            const size_t nl = rest.find('\n');
            const std::string_view piece = rest.substr(0, nl);
            length += piece.size();
            // With a limit of 10, a line of 25 bytes keeps 10 while length still reaches 25, which
            // is how deliver knows it was cut.
            if (kept.size() < max_line_bytes) kept.append(piece.substr(0, max_line_bytes - kept.size()));
            if (nl == std::string_view::npos) break;
            deliver(true);
            rest.remove_prefix(nl + 1);
        }
    }
    // Tests length so that input ending in '\n' adds no empty last line: "a\n" gives one line,
    // "a\n\n" gives two.
    if (length > 0) deliver(false);
}

}  // namespace varnoth
