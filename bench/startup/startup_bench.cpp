// Start-up latency: from process start to the first answered `greet` through the dispatcher,
// with the state objects built the way `run` builds them (no window).
//
// The parent spawns this binary in child mode several times and times each child from just before
// spawn until the child reports its answer on a pipe, so exec, dynamic loading and static
// initialisation all count. A child that only reports back gives the bare spawn cost as baseline.
#include "app/app_runtime.hpp"
#include "common/log.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kRuns = 15;

int run_child(bool with_runtime) {
    bool answered = true;
    if (with_runtime) {
        varnoth::log::init();
        varnoth::log::info("zolan_desktop_lib", "zolan_desktop boot");
        auto runtime = varnoth::build_app_runtime(nullptr);
        answered = false;
        runtime->dispatcher->invoke("greet", {R"({"name":"bench"})"},
                                    [&](bool ok, std::string) { answered = ok; });
    }
    char byte = answered ? '1' : '0';
    ssize_t written = write(STDOUT_FILENO, &byte, 1);
    _exit(written == 1 && answered ? 0 : 1);  // skip teardown: only the time to the answer counts
}

// Milliseconds from spawn until the child's answer arrives; negative on failure.
double time_child(const char* mode) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char self[] = "/proc/self/exe";
    std::string mode_arg = mode;
    char* argv[] = {self, mode_arg.data(), nullptr};

    auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    int rc = posix_spawn(&pid, self, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    char byte = 0;
    ssize_t n = rc == 0 ? read(fds[0], &byte, 1) : -1;
    auto end = std::chrono::steady_clock::now();
    close(fds[0]);
    int status = 0;
    if (rc == 0) waitpid(pid, &status, 0);
    if (n != 1 || byte != '1' || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::chrono::duration<double, std::milli>(end - start).count();
}

double median_ms(const char* mode) {
    std::vector<double> samples;
    for (int i = 0; i < kRuns; ++i) {
        double ms = time_child(mode);
        if (ms < 0) {
            std::fprintf(stderr, "child run (%s) failed\n", mode);
            return -1;
        }
        samples.push_back(ms);
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0) return run_child(true);
    if (argc > 1 && std::strcmp(argv[1], "--baseline") == 0) return run_child(false);

    double baseline = median_ms("--baseline");
    double startup = median_ms("--child");
    if (baseline < 0 || startup < 0) return 1;
    std::printf("startup to first greet: median of %d runs %.2f ms (bare process spawn %.2f ms, target < 50 ms)\n",
                kRuns, startup, baseline);
    std::printf("RESULT startup_ms %.2f ms\n", startup);
    return 0;
}
