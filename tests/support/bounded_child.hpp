// A test's work run in a process of its own with a bounded address space: this test binary started
// again for one test, whose body does the work when the environment asks for it. The bound is a
// stated headroom above what the same work on a plain input maps, measured in the same run, so a
// runaway on a hostile input ends the child and fails the test, while a machine with more cores
// (more threads, so more stacks and malloc arenas mapped but never used) does not. A fresh process,
// not a fork: a fork of a test process that ran other tests inherits whatever lock one of their
// threads held.
#pragma once
#include "common/child_process.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>

namespace varnoth::testing {

inline constexpr const char* kChildInput = "VARNOTH_BOUNDED_CHILD_INPUT";
inline constexpr const char* kChildAnswer = "VARNOTH_BOUNDED_CHILD_ANSWER";

// In the child: the input it was started with, or nothing in an ordinary run (the test then skips).
inline std::optional<std::string> bounded_child_input() {
    const char* input = std::getenv(kChildInput);
    if (!input) return std::nullopt;
    return std::string(input);
}

// In the child: its answer, with the most address space it has mapped.
inline void answer_bounded_child(const std::string& answer) {
    uint64_t peak = 0;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmPeak:", 0) == 0) peak = std::stoull(line.substr(7)) * 1024;
    std::ofstream(std::getenv(kChildAnswer)) << nlohmann::json{{"answer", answer}, {"peak", peak}}.dump();
}

struct BoundedAnswer {
    std::string answer;
    uint64_t peak = 0;  // bytes of address space
};

// Runs the test `test` ("Suite.Name") of this binary in a child with `input`, its address space
// limited to `limit` bytes (0: none). Fails the calling test when the child does not answer.
inline BoundedAnswer run_bounded_child(const std::string& test, const std::string& input, uint64_t limit = 0) {
    char scratch[] = "/tmp/bounded-child-XXXXXX";
    if (!mkdtemp(scratch)) throw std::runtime_error("mkdtemp failed");
    const std::filesystem::path answer_file = std::filesystem::path(scratch) / "answer.json";
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string ulimit = limit ? std::to_string(limit / 1024) : "unlimited";
    ChildLimits limits;
    limits.deadline = std::chrono::minutes(2);
    const ChildOutcome outcome = collect_child(
        ChildProcess::start("sh", {"-c", "ulimit -v " + ulimit + " && exec \"$0\" --gtest_filter=\"$1\"", exe, test},
                            // Two malloc arenas: how many a process makes depends on how its
                            // threads happened to contend, which a loaded machine varies by a GiB.
                            {{kChildInput, input}, {kChildAnswer, answer_file.string()}, {"MALLOC_ARENA_MAX", "2"}}),
        limits);
    std::ifstream in(answer_file);
    std::stringstream text;
    text << in.rdbuf();
    std::filesystem::remove_all(scratch);
    if (text.str().empty()) {
        ADD_FAILURE() << test << " gave no answer (exit " << outcome.exit_code.value_or(-1) << ", signal "
                      << outcome.end_signal.value_or(0) << ")\n" << outcome.out.substr(outcome.out.size() > 4000 ? outcome.out.size() - 4000 : 0);
        return {};
    }
    const auto json = nlohmann::json::parse(text.str());
    return {json["answer"].get<std::string>(), json["peak"].get<uint64_t>()};
}

// The child's answer for `input`, its address space limited to `headroom` above what the same
// test maps for `plain_input`.
inline std::string run_with_headroom(const std::string& test, const std::string& plain_input, const std::string& input,
                                     uint64_t headroom) {
    const uint64_t plain = run_bounded_child(test, plain_input).peak;
    return run_bounded_child(test, input, plain + headroom).answer;
}

}  // namespace varnoth::testing
