// A target for the tests of the replay itself: an input "sleep N" takes N seconds, "hold N" touches
// N MB and holds them while the next second passes, so the replay's limits have something to stop.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const unsigned long amount = std::strtoul(input.c_str() + input.find(' ') + 1, nullptr, 10);
    if (input.starts_with("sleep ")) std::this_thread::sleep_for(std::chrono::seconds(amount));
    if (input.starts_with("hold ")) {
        std::vector<char> held(amount << 20);
        std::memset(held.data(), 1, held.size());
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    return 0;
}
