// A process writing through the commands is killed (SIGKILL) at random moments; each time the
// knowledge base must open through the normal opening sequence, pass its integrity check and hold
// every write the process saw acknowledged.
#include "harness.hpp"
#include "workbench.hpp"

#include "dispatch/dispatcher.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <iostream>
#include <random>
#include <set>
#include <sstream>
#include <thread>

using namespace varnoth;
using namespace varnoth::robustness;

namespace {

constexpr int kKills = 6;
// Each burst sends all 16 commands before waiting for the first answer, so a kill can land among
// many open writes. Even positions add knowledge entries and odd ones preferences, 8 of each.
constexpr int kBurst = 16;

// Writes one line in a single write: shorter than PIPE_BUF, so a kill never leaves half a line.
void acknowledge(int fd, const std::string& line) {
    const std::string text = line + "\n";
    while (::write(fd, text.data(), text.size()) < 0 && errno == EINTR) {
    }
}

// The child: bursts of knowledge entries and workspace preferences, written concurrently, each
// acknowledged once its command answered; until it is killed.
[[noreturn]] void write_until_killed(const Workbench& bench, int round, int fd) {
    ChildApp app(bench, register_all_commands);
    for (int burst = 0;; ++burst) {
        std::vector<std::future<void>> answered;
        for (int i = 0; i < kBurst; ++i) {
            // Unique over the whole test: round 2, burst 5, position 3 gives "2-5-3". The rounds
            // share one knowledge base, so a repeated id would let an older row stand in for a
            // lost write.
            const std::string id = std::to_string(round) + "-" + std::to_string(burst) + "-" + std::to_string(i);
            const bool entry = i % 2 == 0;
            const std::string command = entry ? "add_knowledge" : "save_workspace_preference";
            const Json args = entry ? Json{{"term", "term-" + id}, {"definition", "written in round " + id}}
                                    : Json{{"name", "pref-" + id}, {"payload", R"({"n":1})"}};
            // The answer may come after this iteration has ended, so the callback holds its own
            // share of the promise.
            auto done = std::make_shared<std::promise<void>>();
            answered.push_back(done->get_future());
            app.dispatcher().invoke(command, Payload{args.dump()}, [=](bool ok, std::string) {
                // Written only after an ok answer, so each line is a promise the knowledge base
                // has to keep. A refused write still releases the burst below, but leaves no line.
                if (ok) acknowledge(fd, (entry ? "K term-" : "P pref-") + id);
                done->set_value();
            });
        }
        for (auto& f : answered) f.wait();
    }
}

// The acknowledged writes missing from the knowledge base, or what went wrong reading it.
std::string missing_writes(const Workbench& bench, const std::set<std::string>& acknowledged) {
    // Checked before an application is opened on the file, so damage is reported as such and not
    // as some command's error.
    std::string integrity = check_knowledge_base(bench.knowledge_base_file());
    if (integrity != "ok") return "integrity check: " + integrity;
    ChildApp app(bench, register_all_commands);
    std::set<std::string> stored;
    // Stores rows in the form of the acknowledged lines, such as "K term-0-0-2", so the two sets
    // compare directly. Returns an error text, empty on success.
    auto list = [&](const std::string& command, const char* key, const char* tag) -> std::string {
        std::promise<std::pair<bool, std::string>> answer;
        app.dispatcher().invoke(command, Payload{"{}"},
                                [&](bool ok, std::string body) { answer.set_value({ok, std::move(body)}); });
        auto [ok, body] = answer.get_future().get();
        if (!ok) return command + " failed: " + body;
        for (const auto& row : Json::parse(body)) stored.insert(std::string(tag) + row.at(key).get<std::string>());
        return {};
    };
    if (auto error = list("get_knowledge", "term", "K "); !error.empty()) return error;
    if (auto error = list("list_workspace_preferences", "name", "P "); !error.empty()) return error;
    std::string missing;
    // Compared in one direction only: a kill between the stored write and its acknowledgement
    // leaves an extra row, which is no loss.
    for (const auto& write : acknowledged)
        if (!stored.count(write)) missing += write + "; ";
    return missing;
}

}  // namespace

TEST(RobustnessCrash, KilledWritersLeaveAWholeKnowledgeBaseHoldingEveryAcknowledgedWrite) {
    Workbench bench(work_parent());
    // A fork copies only the calling thread, so this process opens no application itself;
    // preparation and checks run in children too.
    ASSERT_EQ(run_in_child([&] { return prepare_knowledge_base(bench), 0; }), 0);
    // Shown when a check fails. It repeats the sequence of delays, not the exact moment a kill
    // meets a write.
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::set<std::string> acknowledged;

    for (int round = 0; round < kKills; ++round) {
        int fds[2];
        // Close-on-exec keeps the pipe out of any program the child starts, which could otherwise
        // hold it open past the kill.
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        pid_t pid = fork_flushed();
        if (pid == 0) {
            ::close(fds[0]);
            write_until_killed(bench, round, fds[1]);
        }
        ::close(fds[1]);
        // Kill once writes are flowing, after a random further while.
        std::string received;
        // True only when bytes were added; a timeout, an error and the end of the pipe all give
        // false.
        auto read_some = [&](int timeout_ms) {
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, timeout_ms) <= 0) return false;
            char chunk[4096];
            ssize_t n = ::read(fds[0], chunk, sizeof chunk);
            if (n > 0) received.append(chunk, static_cast<size_t>(n));
            return n > 0;
        };
        // At most 300 waits of 100 ms, which is 30 s. If the child dies early its pipe closes, the
        // waits return at once and the assertion below fails soon.
        for (int waited = 0; received.empty() && waited < 300; ++waited) read_some(100);
        ASSERT_FALSE(received.empty()) << "round " << round << ": no write was acknowledged within 30 s";
        // The delay counts from the first acknowledgement. Reading goes on meanwhile, so a full
        // pipe doesn't stall the writer.
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 250)(random));
        while (std::chrono::steady_clock::now() < until) read_some(10);
        ::kill(pid, SIGKILL);
        // Lines written before the kill stay in the pipe and count as acknowledged, so it is
        // drained to its end.
        while (read_some(1000)) {
        }
        ::close(fds[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Any other end means the child stopped by itself before the kill.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "round " << round;

        std::istringstream lines(received);
        // The set grows over the rounds, so each check also covers the writes that survived
        // earlier kills.
        for (std::string line; std::getline(lines, line);) acknowledged.insert(line);
        EXPECT_EQ(text_from_child([&] { return missing_writes(bench, acknowledged); }), "")
            << "after kill " << round + 1 << " (seed " << seed << ")";
    }
    std::cout << "crash test: " << kKills << " kills, " << acknowledged.size() << " acknowledged writes\n";
}
