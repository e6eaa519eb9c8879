/*
 * Runs each command's hostile calls in a forked child and judges them from both ends of a pipe.
 * The child opens an application, makes the learning calls first because the keyed calls are built
 * from their result, and sends one-letter lines: B and E around a call, F for a failure, N for a
 * note, C for the call count and D at the end. The parent polls the pipes, kills a child whose
 * call outlasts the limit, and reads exit status and log once the pipe has closed. The knowledge
 * base has to be prepared before the first of these children starts.
 */
#include "harness.hpp"

#include "dispatch/command_table.hpp"
#include "isolation.hpp"
#include "payloads.hpp"
#include "workbench.hpp"

#include <nlohmann/json.hpp>

#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <future>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#if !defined(VARNOTH_BUILD_TREE) || !defined(VARNOTH_SOURCE_TREE) || !defined(VARNOTH_ROBUSTNESS_WORK)
#error "VARNOTH_BUILD_TREE, VARNOTH_SOURCE_TREE and VARNOTH_ROBUSTNESS_WORK name the folders the checks use"
#endif

namespace varnoth::robustness {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Marks of a library's own exception text reaching the page instead of the system's message.
constexpr std::string_view kLibraryMarks[] = {
    "[json.exception", "std::", "basic_string", "what()", "nlohmann", "_M_", "vector::", "map::at",
    "bad_alloc", "bad_optional_access", "bad_variant_access", "bad_function_call", "bad_any_cast",
    "filesystem error", "terminate called", "out_of_range", "invalid_argument", "length_error", "logic_error",
    "runtime_error", "system_error", "unknown exception",
};
// Bare texts of the standard library's conversions (std::stoi throws "stoi").
constexpr std::string_view kLibraryAnswers[] = {"stoi", "stol", "stoll", "stoul", "stoull", "stof", "stod"};

// Marks count anywhere in the answer, but the bare names only as the whole answer, so a sentence
// that happens to contain "stof" is not reported.
std::optional<std::string> library_text(const std::string& answer) {
    for (auto mark : kLibraryMarks)
        if (answer.find(mark) != std::string::npos) return std::string(mark);
    for (auto bare : kLibraryAnswers)
        if (answer == bare) return std::string(bare);
    return std::nullopt;
}

std::string excerpt(const std::string& text) {
    // The cut at 160 bytes can split a UTF-8 character; the replace handler substitutes it where
    // dump would otherwise throw. Dumping as JSON also escapes line breaks.
    std::string one_line = Json(text.substr(0, 160)).dump(-1, ' ', false, Json::error_handler_t::replace);
    return text.size() > 160 ? one_line + "…" : one_line;
}

// Which planted secret `text` carries, if any. A decoding error may quote the value a caller sent
// under a key of another type ("invalid type: string \"…\", expected a boolean"): the caller's own
// argument, not a leak.
std::optional<std::string> carried_secret(const PlantedSecrets& secrets, std::string_view text) {
    // The exemption covers the argument secret alone: a planted password or key inside such a
    // quote is still reported.
    const bool decoder_quote = text.starts_with("invalid args `");
    const std::pair<const char*, const std::string*> named[] = {
        {"the connection profile's password", &secrets.postgres_password},
        {"the engine profile's password", &secrets.trino_password},
        {"the run target's key", &secrets.run_target_key},
        {"the LLM key", &secrets.llm_key},
        {"a secret given as an argument", &secrets.argument_secret},
    };
    // The exempt entry is recognised by its address in the secrets, not by its text.
    for (const auto& [name, value] : named)
        if (text.find(*value) != std::string_view::npos && !(decoder_quote && value == &secrets.argument_secret))
            return std::string(name);
    return std::nullopt;
}

// The child's side of the pipe: one line per message.
class Channel {
public:
    explicit Channel(int fd) : fd_(fd) {}
    // Sends the kind, a space, the text and a line break, so the reader finds the text from the
    // third character on. Line breaks inside the text become spaces, or one message would be read
    // as several.
    void send(char kind, const std::string& text = {}) const {
        std::string line = std::string(1, kind) + " " + text;
        for (char& c : line)
            if (c == '\n') c = ' ';
        line += '\n';
        // A write may take only part of a long line, so the rest is sent from where it stopped.
        for (size_t done = 0; done < line.size();) {
            ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
            if (n < 0 && errno == EINTR) continue;
            // Without the pipe nothing can be reported, so the child ends here; the parent sees no
            // D and reports an early end.
            if (n <= 0) ::_exit(3);
            done += static_cast<size_t>(n);
        }
    }

private:
    int fd_;
};

struct Answer {
    bool ok;
    std::string body;
};

Answer invoke(const Dispatcher& dispatcher, const std::string& command, const std::string& text, bool bytes) {
    // Shared with the callback, so the promise lives until the answer is set, even if this
    // function has already returned.
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    dispatcher.invoke(command, Payload{text, bytes},
                      [promise](bool ok, std::string body) { promise->set_value(Answer{ok, std::move(body)}); });
    // No time limit here: the parent's watchdog ends a call that never answers.
    return future.get();
}

// Runs every case of one command; reports through the channel.
void exercise(ChildApp& app, const Workbench& bench, const std::string& command, const Channel& out) {
    size_t calls = 0;
    // The parent's clock runs only between B and E, so the checks after E are not timed. B goes
    // out before the call, which is how a crash or a hang can be tied to its label.
    auto run = [&](const Call& call) -> Answer {
        out.send('B', call.label);
        Answer answer = invoke(app.dispatcher(), command, call.text, call.bytes);
        ++calls;
        out.send('E');
        // Library text is looked for only in refusals, while secrets are looked for in every
        // answer and event.
        if (!answer.ok)
            if (auto mark = library_text(answer.body))
                out.send('F', "answered with a library's exception text (" + *mark + ") to " + call.label + ": " +
                                  excerpt(answer.body));
        if (auto secret = carried_secret(bench.secrets(), answer.body))
            out.send('F', "the answer to " + call.label + " carries " + *secret);
        for (const auto& event : app.events().take())
            if (auto secret = carried_secret(bench.secrets(), event))
                out.send('F', "an event emitted during " + call.label + " carries " + *secret);
        return answer;
    };

    ValidStrings strings{app.workspace_id(), kPlantedProfile, kPlantedRunTarget, kPlantedRun, app.job_id(),
                         bench.secrets().argument_secret};
    // Hands the learner the refusal text, or nothing when the call succeeded, with the keys read
    // during that call. They are taken right after the answer so that they belong to this payload.
    LearnedArgs learned = learn_args(command, strings, [&](const Json& payload) {
        Answer answer = run({"learning call " + excerpt(payload.dump()), payload.dump()});
        std::optional<std::string> rejection;
        if (!answer.ok) rejection = answer.body;
        return std::make_pair(rejection, app.take_keys_read());
    });
    for (const auto& call : blind_calls()) run(call);
    for (const auto& call : keyed_calls(learned)) run(call);
    // Sent once all cases are through, so a child that crashed or was killed adds nothing to the
    // total of calls.
    out.send('C', std::to_string(calls));
}

// A crash leaves its stack in the child's log, then ends the child as the signal would.
void log_stack_on_crash() {
    // After a stack overflow the normal stack has no room for a handler, so it gets this one.
    // Static, because it has to outlive this function.
    static std::vector<char> alternate(1 << 16);
    stack_t stack{};
    stack.ss_sp = alternate.data();
    stack.ss_size = alternate.size();
    ::sigaltstack(&stack, nullptr);
    struct sigaction action {};
    // SA_RESETHAND restores the default action before the handler runs, so raising the signal
    // again ends the child and the parent reads the true signal from its status.
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    action.sa_handler = [](int signal) {
        void* frames[64];
        ::backtrace_symbols_fd(frames, ::backtrace(frames, 64), STDERR_FILENO);
        ::raise(signal);
    };
    for (int signal : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL}) ::sigaction(signal, &action, nullptr);
}

int child_main(const Workbench& bench, const HarnessOptions& options, const std::string& command, int fd) {
    Channel out(fd);
    log_stack_on_crash();
    // Set up before the application opens, so that its start is covered as well as its calls.
    ChildIsolation walls({bench.folder(), watched_build_tree(), VARNOTH_SOURCE_TREE});
    for (const auto& note : walls.notes()) out.send('N', note);
    if (::chdir(bench.working_directory().c_str()) != 0) out.send('F', "cannot enter the working directory");
    try {
        // Destroyed at the end of the try block, before the strays are listed, so files left by
        // its shutdown count too.
        ChildApp app(bench, options.register_commands);
        exercise(app, bench, command, out);
    } catch (const std::exception& e) {
        out.send('F', std::string("the harness failed in the child: ") + e.what());
    }
    for (const auto& stray : walls.strays()) out.send('F', "left " + stray + " outside the test's folders");
    // Has to be the last message: the parent takes a missing D as an early end. A caught exception
    // still gets here, having sent its own F.
    out.send('D');
    return 0;
}

// The parent's record of one child. The buffer keeps an unfinished line between reads; current and
// since belong to the latest call and matter while in_call is set. The hung flag keeps the
// parent's own kill from being reported as a crash as well.
struct Child {
    pid_t pid = -1;
    int fd = -1;
    std::string command;
    fs::path log;
    std::string buffer;
    bool in_call = false;
    std::string current;
    Clock::time_point since;
    bool hung = false;
    bool done = false;
};

class Runner {
public:
    Runner(const Workbench& bench, const HarnessOptions& options, HarnessReport& report)
        : bench_(bench), options_(options), report_(report) {}

    // Keeps up to options_.parallel children going until the commands run out. The limit has to be
    // at least 1, or nothing would start and the loop would not end.
    void run(std::vector<std::string> commands) {
        std::vector<Child> running;
        auto next = commands.begin();
        while (next != commands.end() || !running.empty()) {
            while (next != commands.end() && static_cast<int>(running.size()) < options_.parallel)
                running.push_back(spawn(*next++));
            std::vector<pollfd> fds;
            // Entry i belongs to running[i]. Children are added only before this list is built, so
            // the two stay aligned for the pass.
            for (const auto& child : running) fds.push_back({child.fd, POLLIN, 0});
            ::poll(fds.data(), fds.size(), 250);
            // Backwards, so that erasing a child shifts only those already handled and the lower
            // indexes still match.
            for (size_t i = running.size(); i-- > 0;) {
                if (fds[i].revents && !read_from(running[i])) {
                    finish(running[i]);
                    running.erase(running.begin() + static_cast<long>(i));
                    continue;
                }
                // Comes after the read, so an E that has just arrived stops the clock before it is
                // checked.
                watch(running[i]);
            }
        }
    }

private:
    Child spawn(const std::string& command) {
        Child child;
        child.command = command;
        child.log = bench_.logs() / (command + ".log");
        int pipe_fds[2];
        // The exception ends the whole run, since without a pipe the child could not be followed.
        if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        child.pid = fork_flushed();
        if (child.pid == 0) {
            ::close(pipe_fds[0]);
            // Truncated on opening, so the later search for secrets sees only this run. If it
            // can't be opened, the child goes on with the streams it inherited.
            int log = ::open(child.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (log >= 0) {
                ::dup2(log, STDOUT_FILENO);
                ::dup2(log, STDERR_FILENO);
            }
            ::_exit(child_main(bench_, options_, command, pipe_fds[1]));
        }
        ::close(pipe_fds[1]);
        child.fd = pipe_fds[0];
        ++report_.commands;
        return child;
    }

    // False at the end of the child's output.
    bool read_from(Child& child) {
        char chunk[4096];
        // One read per pass, so a talkative child doesn't hold up the others or the hang check.
        ssize_t n = ::read(child.fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) return true;
        if (n <= 0) return false;
        child.buffer.append(chunk, static_cast<size_t>(n));
        // Only whole lines are handled. A chunk "E \nB key" ends the open call and leaves "B key"
        // in the buffer until its line break arrives.
        for (auto end = child.buffer.find('\n'); end != std::string::npos; end = child.buffer.find('\n')) {
            std::string line = child.buffer.substr(0, end);
            child.buffer.erase(0, end + 1);
            handle(child, line[0], line.size() > 2 ? line.substr(2) : std::string());
        }
        return true;
    }

    void handle(Child& child, char kind, const std::string& text) {
        switch (kind) {
            case 'B': child.in_call = true, child.current = text, child.since = Clock::now(); break;
            case 'E': child.in_call = false; break;
            case 'F': fail(child, text); break;
            case 'N': notes_.insert(text); break;
            case 'C': report_.calls += std::stoul(text); break;
            case 'D': child.done = true; break;
        }
    }

    void watch(Child& child) {
        // The pipe is not closed here: the kill closes the child's end, the next read meets the
        // end of the output, and finish() collects the child.
        if (!child.in_call || child.hung || Clock::now() - child.since < options_.hang_limit) return;
        child.hung = true;
        fail(child, "no answer after " + std::to_string(options_.hang_limit.count()) + " s to " + child.current);
        ::kill(child.pid, SIGKILL);
    }

    void finish(Child& child) {
        ::close(child.fd);
        int status = 0;
        // Collects the exit status, which tells a crash from an early end; it also keeps ended
        // children from piling up as zombies.
        while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (!child.hung) {
            if (WIFSIGNALED(status))
                fail(child, "crashed (" + std::string(::strsignal(WTERMSIG(status))) + ")" +
                                (child.in_call ? " during " + child.current : std::string()));
            else if (!child.done)
                fail(child, "the child ended early (status " + std::to_string(WEXITSTATUS(status)) + ")" +
                                (child.in_call ? " during " + child.current : std::string()));
        }
        // Read only now, when the child has ended and can add nothing more. The search stops at
        // the first line with a secret.
        std::ifstream log(child.log);
        std::string line;
        for (int number = 1; std::getline(log, line); ++number)
            if (auto secret = carried_secret(bench_.secrets(), line)) {
                fail(child, "log line " + std::to_string(number) + " carries " + *secret);
                break;
            }
        // Has to follow the last fail() for this child, or the count of hidden failures would be
        // short.
        count_hidden(child);
        // Children often send the same note; the set keeps one of each, in sorted order.
        report_.notes.assign(notes_.begin(), notes_.end());
    }

    // The first few failures of a command say enough; the rest are counted.
    void fail(const Child& child, const std::string& what) {
        if (++failures_of_[child.command] <= kShownPerCommand)
            report_.failures.push_back("command `" + child.command + "`: " + what);
    }

    void count_hidden(const Child& child) {
        // With 10 failures, 3 were listed and "and 7 more failures" is added. With 3 or fewer the
        // result is not positive and nothing is added.
        const int hidden = failures_of_[child.command] - kShownPerCommand;
        if (hidden > 0)
            report_.failures.push_back("command `" + child.command + "`: and " + std::to_string(hidden) +
                                       " more failures");
    }

    static constexpr int kShownPerCommand = 3;
    std::map<std::string, int> failures_of_;

    const Workbench& bench_;
    const HarnessOptions& options_;
    HarnessReport& report_;
    std::set<std::string> notes_;
};

fs::path from_environment(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    // A variable set to nothing counts as unset.
    return value && *value ? fs::path(value) : fs::path(fallback);
}

}  // namespace

fs::path watched_build_tree() { return from_environment("VARNOTH_ROBUSTNESS_BUILD_TREE", VARNOTH_BUILD_TREE); }
fs::path work_parent() { return from_environment("VARNOTH_ROBUSTNESS_WORK", VARNOTH_ROBUSTNESS_WORK); }

pid_t fork_flushed() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    return ::fork();
}

int run_in_child(const std::function<int()>& body) {
    pid_t pid = fork_flushed();
    if (pid == 0) {
        // Stays 1 when the body throws, so an exception reads as a failure. Only the low eight
        // bits of a returned code reach the parent: 256 would arrive as 0.
        int code = 1;
        try {
            code = body();
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

std::string text_from_child(const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return "pipe failed";
    pid_t pid = fork_flushed();
    if (pid == 0) {
        ::close(fds[0]);
        std::string text;
        try {
            text = body();
        } catch (const std::exception& e) {
            text = std::string("the child failed: ") + e.what();
        }
        // Line breaks in the text turn into spaces on the way, so the caller gets a single line.
        Channel(fds[1]).send('T', text);
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string received;
    char chunk[4096];
    // Read to the end before waiting for the child: a text larger than the pipe holds would block
    // the child's write while the parent waited for its exit.
    for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        received.append(chunk, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A death by signal outranks whatever text arrived before it.
    if (WIFSIGNALED(status)) return "the child died (" + std::string(::strsignal(WTERMSIG(status))) + ")";
    // Even an empty text arrives as "T \n", 3 bytes; anything shorter means the child never
    // answered.
    if (received.size() < 3) return "the child ended without an answer";
    // Drops the leading "T " and the final line break: "T ok\n" has 5 bytes, so 2 are taken from
    // index 2, "ok".
    return received.substr(2, received.size() - 3);
}

HarnessReport run_harness(const Workbench& bench, const HarnessOptions& options) {
    HarnessReport report;
    CommandRegistry registry;
    // This registry only tells which commands exist; each child fills one of its own.
    options.register_commands(registry);
    std::vector<std::string> commands;
    const auto table = command_table();
    for (size_t i = 0; i < table.size(); ++i) {
        // The same index names a command in the table and in the registry.
        if (!registry.has_handler(i)) continue;
        const std::string name(table[i].name);
        // The registry runs on a thread of its own exactly the calls that wait for a person.
        if (registry.runs_on_own_thread(i))
            report.skipped.push_back("command `" + name + "`: waits for a person to sign in through the browser");
        else
            commands.push_back(name);
    }
    // Done in a child so that this process holds no open knowledge base when it forks the command
    // children. On failure no command is run.
    if (run_in_child([&] { return prepare_knowledge_base(bench), 0; }) != 0) {
        report.failures.push_back("the knowledge base could not be prepared");
        return report;
    }
    Runner(bench, options, report).run(commands);
    return report;
}

}  // namespace varnoth::robustness
