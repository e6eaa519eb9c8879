// Work in a forked child: its answer comes back, and whatever ends it badly (a crash, a hang past
// the deadline, memory past the limit, an exit, an answer past the cap) is an Error here while
// this process goes on.
#include "common/error.hpp"
#include "common/forked_work.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <csignal>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>

namespace varnoth {
namespace {

std::string forked_error(const ForkedLimits& limits, const std::function<void(ForkedAnswer&)>& work) {
    try {
        run_forked("the work", limits, work);
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

// The deadline is a limit for work that finishes, not a measurement: only the hang reaches it.
ForkedLimits small_limits(std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    ForkedLimits limits;
    limits.deadline = deadline;
    limits.memory_bytes = uint64_t{64} << 20;
    limits.answer_cap = 1000;
    return limits;
}

TEST(ForkedWork, AnswerComesBackWhole) {
    // Far more than a pipe holds, so the child writes while this side reads.
    std::string expected;
    for (int i = 0; expected.size() < (3u << 20); ++i) expected += std::to_string(i) + ",";
    ForkedLimits limits;
    limits.answer_cap = expected.size();
    const std::string answer = run_forked("the work", limits, [&](ForkedAnswer& out) {
        for (size_t at = 0; at < expected.size(); at += 1000) out.send(std::string_view(expected).substr(at, 1000));
    });
    EXPECT_EQ(answer, expected);
    EXPECT_EQ(run_forked("the work", limits, [](ForkedAnswer&) {}), "");
}

TEST(ForkedWork, WhatEndsTheChildIsAnError) {
    struct Case {
        const char* label;
        std::function<void(ForkedAnswer&)> work;
        const char* error;
        std::chrono::milliseconds deadline = std::chrono::seconds(10);
    };
    const Case cases[] = {
        {"its own error comes back as it stands", [](ForkedAnswer&) { throw Error("Excel error: out of memory"); },
         "Excel error: out of memory"},
        {"other exceptions too", [](ForkedAnswer&) { throw std::runtime_error("bad input"); }, "bad input"},
        {"a crash", [](ForkedAnswer&) { std::raise(SIGSEGV); }, "the work stopped by signal 11 (Segmentation fault)"},
        {"an abort", [](ForkedAnswer&) { std::abort(); }, "the work stopped by signal 6 (Aborted)"},
        {"a hang past the deadline",
         [](ForkedAnswer&) {
             for (;;) ::pause();
         },
         "the work did not finish within 300 ms", std::chrono::milliseconds(300)},
        {"memory past the limit",
         [](ForkedAnswer& out) {
             std::vector<char> big(uint64_t{256} << 20);
             out.send({big.data(), 1});
         },
         "the work needed more than its 64 MiB of memory"},
        {"an exit of its own", [](ForkedAnswer&) { ::_exit(3); }, "the work ended with exit code 3"},
        {"an answer past the cap", [](ForkedAnswer& out) { out.send(std::string(1001, 'x')); },
         "the work answered more than the 1000 bytes it may"},
    };
    for (const Case& c : cases) EXPECT_EQ(forked_error(small_limits(c.deadline), c.work), c.error) << c.label;
}

TEST(ForkedWork, TheLimitIsWhatTheChildAdds) {
    // This process holds more address space than the limit (never touched, so it costs nothing),
    // and the child may still allocate within it.
    const auto held = std::make_unique_for_overwrite<char[]>(uint64_t{128} << 20);
    ASSERT_NE(held, nullptr);
    const std::string answer = run_forked("the work", small_limits(), [](ForkedAnswer& out) {
        std::vector<char> some(uint64_t{16} << 20, 'y');
        out.send({some.data(), 2});
    });
    EXPECT_EQ(answer, "yy");
}

// Other threads allocate and throw while the forks happen, as the app's worker and engine threads do:
// the child, which inherits whatever locks they held, still allocates, throws and answers.
TEST(ForkedWork, ForksWhileOtherThreadsAllocateAndThrow) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> busy;
    for (int t = 0; t < 3; ++t)
        busy.emplace_back([&] {
            while (!stop) {
                try {
                    std::vector<std::string> texts(100, std::string(200, 'x'));
                    throw Error(texts.back());
                } catch (const Error&) {
                }
            }
        });
    ForkedLimits limits;
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(run_forked("the work", limits, [](ForkedAnswer& out) { out.send(std::string(5000, 'a')); }),
                  std::string(5000, 'a'));
        EXPECT_EQ(forked_error(limits, [](ForkedAnswer&) { throw Error(std::string(300, 'e')); }), std::string(300, 'e'));
    }
    stop = true;
    for (auto& t : busy) t.join();
}

}  // namespace
}  // namespace varnoth
