#include "common/forked_work.hpp"

#include "common/child_process.hpp"
#include "common/error.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace varnoth {
namespace {

// How the child leaves when the work does not finish normally; other codes are the work's own.
constexpr int kExitThrew = 101;  // the exception's text is on the error pipe
constexpr int kExitOutOfMemory = 102;
constexpr int kExitUnlimited = 103;  // its memory limit could not be set

constexpr std::size_t kAnswerPiece = 1 << 16;

// False once the pipe is gone (the parent stopped listening).
bool write_whole(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Bytes of address space the process holds, read without allocating.
bool address_space_bytes(uint64_t& bytes) {
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[64];
    const ssize_t n = ::read(fd, text, sizeof text);
    ::close(fd);
    uint64_t pages = 0;
    ssize_t i = 0;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) pages = pages * 10 + static_cast<uint64_t>(text[i] - '0');
    if (i == 0) return false;
    bytes = pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    return true;
}

// The child starts with the whole address space of this process (every thread's stack, every
// pool), so its limit is what it holds now plus what the work may add.
bool limit_memory(uint64_t extra) {
    uint64_t held = 0;
    if (!address_space_bytes(held)) return false;
    const rlimit limit{held + extra, held + extra};
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

// Leaves open only the two pipes: a copy of this process's sockets and pipe ends would keep its
// peers waiting for an end of file until the child is gone.
void close_other_files(int a, int b) {
    const unsigned low = static_cast<unsigned>(std::min(a, b)), high = static_cast<unsigned>(std::max(a, b));
    if (low > 3) ::close_range(3, low - 1, 0);
    if (high > low + 1) ::close_range(low + 1, high - 1, 0);
    ::close_range(high + 1, ~0u, 0);
}

[[noreturn]] void be_the_child(int answer_fd, int error_fd, const ForkedLimits& limits,
                               const std::function<void(ForkedAnswer&)>& work) {
    ::setpgid(0, 0);
    close_other_files(answer_fd, error_fd);
    // A crash ends the child by its signal, and leaves no core: one would hold this whole
    // process's memory, secrets included.
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) std::signal(signal, SIG_DFL);
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    if (!limit_memory(limits.memory_bytes)) ::_exit(kExitUnlimited);
    int code = 0;
    try {
        ForkedAnswer answer(answer_fd);
        work(answer);
        answer.flush();
    } catch (const std::bad_alloc&) {
        code = kExitOutOfMemory;
    } catch (const std::exception& e) {
        write_whole(error_fd, e.what());
        code = kExitThrew;
    } catch (...) {
        code = kExitThrew;
    }
    ::_exit(code);
}

std::string duration_text(std::chrono::milliseconds d) {
    return d.count() % 1000 == 0 ? std::to_string(d.count() / 1000) + " s" : std::to_string(d.count()) + " ms";
}

std::string signal_text(int signal) {
    const char* name = ::sigdescr_np(signal);
    return "signal " + std::to_string(signal) + (name ? std::string(" (") + name + ")" : "");
}

std::string answer_of(const std::string& what, const ForkedLimits& limits, ChildOutcome outcome) {
    if (outcome.timed_out) throw Error(what + " did not finish within " + duration_text(limits.deadline));
    if (outcome.end_signal) throw Error(what + " stopped by " + signal_text(*outcome.end_signal));
    const int code = outcome.exit_code.value_or(-1);
    if (code == kExitThrew) throw Error(outcome.err.empty() ? what + " failed" : outcome.err);
    if (code == kExitOutOfMemory)
        throw Error(what + " needed more than its " + std::to_string(limits.memory_bytes >> 20) + " MiB of memory");
    if (code == kExitUnlimited) throw Error(what + " could not be given a memory limit");
    if (code != 0) throw Error(what + " ended with exit code " + std::to_string(code));
    if (outcome.out_truncated)
        throw Error(what + " answered more than the " + std::to_string(limits.answer_cap) + " bytes it may");
    return std::move(outcome.out);
}

}  // namespace

void ForkedAnswer::send(std::string_view bytes) {
    pending_ += bytes;
    if (pending_.size() >= kAnswerPiece) flush();
}

void ForkedAnswer::flush() {
    // Nobody reads the rest of an answer whose pipe is gone.
    if (!write_whole(fd_, pending_)) ::_exit(kExitThrew);
    pending_.clear();
}

std::string run_forked(const std::string& what, const ForkedLimits& limits,
                       const std::function<void(ForkedAnswer&)>& work) {
    int answer[2], errors[2];
    if (::pipe2(answer, O_CLOEXEC) != 0) throw Error(what + " could not start: " + std::strerror(errno));
    if (::pipe2(errors, O_CLOEXEC) != 0) {
        const int saved = errno;
        ::close(answer[0]);
        ::close(answer[1]);
        throw Error(what + " could not start: " + std::strerror(saved));
    }
    const pid_t pid = ::fork();
    if (pid == 0) be_the_child(answer[1], errors[1], limits, work);
    const int saved = errno;
    ::close(answer[1]);
    ::close(errors[1]);
    if (pid < 0) {
        ::close(answer[0]);
        ::close(errors[0]);
        throw Error(what + " could not start: " + std::strerror(saved));
    }
    // As the child does itself: whichever runs first, its group exists before it is signalled.
    ::setpgid(pid, pid);
    ChildLimits collect{limits.deadline, limits.answer_cap};
    return answer_of(what, limits, collect_child(ChildProcess::adopt(pid, answer[0], errors[0]), collect));
}

}  // namespace varnoth
