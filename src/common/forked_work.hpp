// Work run in a forked copy of this process, for a library that damaged input can crash, hang or
// drive to take all memory: then the child ends, this process goes on and the caller gets an Error.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace varnoth {

struct ForkedLimits {
    // After this the child gets SIGKILL.
    std::chrono::milliseconds deadline{10'000};
    // Address space the work may map beyond what the process held at the fork.
    uint64_t memory_bytes = uint64_t{1} << 30;
    // Bytes of answer taken; a longer answer is an error.
    std::size_t answer_cap = 1 << 20;
};

// The child's end of the answer pipe, written in buffered pieces.
class ForkedAnswer {
public:
    explicit ForkedAnswer(int fd) : fd_(fd) {}
    void send(std::string_view bytes);
    void flush();

private:
    int fd_;
    std::string pending_;
};

// Runs `work` in a child made by fork() and returns what it sent. The child leaves by _exit, so
// nothing of this process (atexit handlers, destructors, buffered output) runs in it.
//
// An exception the work throws is thrown here as an Error with the same text. A signal, a non-zero
// exit, the deadline, memory past the limit or an answer past the cap throw Error "{what} ...".
// Throws Error when the child cannot be made.
//
// The child has this thread alone. malloc, stdio and exceptions work in it; a lock that another
// thread held at the fork (iconv's, say) never opens, and the deadline ends a child waiting on one.
std::string run_forked(const std::string& what, const ForkedLimits& limits,
                       const std::function<void(ForkedAnswer&)>& work);

}  // namespace varnoth
