// The fuzz targets as tests of the ordinary build: every file under the folders given is fed to the
// target once, so each input that ever broke a reader stays a regression test. The file's name is
// printed before it is read, so a crash names the input that caused it; and the fuzzer's own
// limits hold, so an input that runs away in time or in memory fails the replay too, with its name.
//
//   TARGET [-timeout=SECONDS] [-rss_limit_mb=MB] FOLDER...
//
// As libFuzzer reads them: -timeout is each input's time (10 s), -rss_limit_mb the memory the
// process may hold at any time (2048 MB). The memory held is the resident set,
// not the address space: the threads' 32 MB stacks and the allocator's arenas reserve gigabytes
// on a machine of many cores, most of it never touched.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

struct Limits {
    unsigned seconds = 10;
    uint64_t rss_limit_mb = 2048;
};

// The input being read, for the lines of the alarm and the memory watch.
std::atomic<const char*> g_input{"the target's start"};
unsigned g_seconds = 0;

void say(const char* text) {
    for (size_t left = std::strlen(text); left > 0;) {
        const ssize_t n = ::write(STDERR_FILENO, text, left);
        if (n <= 0) return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}

void on_alarm(int) {
    char seconds[16];
    int at = sizeof seconds - 1;
    seconds[at] = '\0';
    unsigned s = g_seconds;
    do seconds[--at] = static_cast<char>('0' + s % 10); while ((s /= 10) && at > 0);
    say("replay: ");
    say(g_input.load());
    say(" ran past its ");
    say(seconds + at);
    say(" s\n");
    ::_exit(1);
}

// The resident set now, in MB; 0 when it cannot be read.
uint64_t resident_mb() {
    std::ifstream statm("/proc/self/statm");
    uint64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE)) >> 20;
}

// The most the process held, in MB ("VmHWM").
uint64_t peak_resident_mb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:")) return std::strtoull(line.c_str() + 6, nullptr, 10) >> 10;
    return 0;
}

// Ends the process, naming the input, once it holds more than `limit_mb`: checked often enough
// to stop a runaway before it takes the machine's memory.
void watch_memory(uint64_t limit_mb) {
    std::thread([limit_mb] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (const uint64_t held = resident_mb(); held > limit_mb) {
                std::fprintf(stderr, "replay: %s held %llu MB, past its %llu MB\n", g_input.load(),
                             static_cast<unsigned long long>(held), static_cast<unsigned long long>(limit_mb));
                ::_exit(1);
            }
        }
    }).detach();
}

bool read_option(std::string_view arg, std::string_view name, uint64_t& value) {
    if (!arg.starts_with(name) || arg.size() == name.size()) return false;
    value = std::strtoull(std::string(arg.substr(name.size())).c_str(), nullptr, 10);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Limits limits;
    std::vector<std::filesystem::path> folders;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        uint64_t value = 0;
        if (read_option(arg, "-timeout=", value)) {
            limits.seconds = static_cast<unsigned>(std::max<uint64_t>(value, 1));
        } else if (read_option(arg, "-rss_limit_mb=", value)) {
            limits.rss_limit_mb = std::max<uint64_t>(value, 1);
        } else if (arg.starts_with("-")) {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        } else {
            folders.emplace_back(arg);
        }
    }
    if (resident_mb() == 0) {
        std::fprintf(stderr, "replay: cannot read the memory the process holds\n");
        return 1;
    }
    watch_memory(limits.rss_limit_mb);
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);

    std::vector<std::filesystem::path> files;
    for (const auto& folder : folders)
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "no corpus files to replay\n");
        return 1;
    }

    g_seconds = limits.seconds;
    struct sigaction alarm_action {};
    alarm_action.sa_handler = on_alarm;
    sigaction(SIGALRM, &alarm_action, nullptr);

    std::chrono::duration<double> slowest{0};
    std::filesystem::path slowest_file;
    for (const auto& file : files) {
        std::printf("%s\n", file.c_str());
        std::fflush(stdout);
        std::ifstream in(file, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        g_input = file.c_str();
        const auto began = std::chrono::steady_clock::now();
        ::alarm(limits.seconds);
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        ::alarm(0);
        if (const auto took = std::chrono::steady_clock::now() - began; took > slowest) {
            slowest = took;
            slowest_file = file;
        }
    }
    std::printf("replayed %zu inputs; the slowest took %.2f s (%s); at most %llu MB held (limit %llu)\n", files.size(),
                slowest.count(), slowest_file.filename().c_str(), static_cast<unsigned long long>(peak_resident_mb()),
                static_cast<unsigned long long>(limits.rss_limit_mb));
    return 0;
}
