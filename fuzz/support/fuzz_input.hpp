// What the fuzz targets share: the input as text, a road picked by its first byte, files for the
// readers that take a path, and the line between a reader's refusal and a fault.
#pragma once
#include "common/error.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace varnoth::fuzz {

inline std::string_view as_text(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The first byte picks one of `count` roads into a reader; the rest of the input is what that road
// reads. An empty input takes road 0 with nothing to read.
struct Road {
    size_t pick = 0;
    std::string_view rest;
};
inline Road pick_road(std::string_view input, size_t count) {
    if (input.empty()) return {};
    return {static_cast<unsigned char>(input[0]) % count, input.substr(1)};
}

// Runs `read`. A reader refuses bad input with an Error, which the app shows as it stands; any
// other exception (a library's own, std::bad_alloc) escapes to the fuzzer as a fault.
template <class Read>
void read_or_refused(Read&& read) {
    try {
        read();
    } catch (const Error&) {
    }
}

// This process's private folder (removed at exit) for the files readers are given by path.
const std::filesystem::path& scratch_folder();

// A file `name` in the scratch folder holding `bytes`, removed again with this object.
class InputFile {
public:
    InputFile(std::string_view name, std::string_view bytes);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A reader broke a promise its own header makes: printed, then the process aborts, so the fuzzer
// keeps the input.
[[noreturn]] void broken_promise(std::string_view what);
inline void expect(bool holds, std::string_view what) {
    if (!holds) broken_promise(what);
}

// Quietens the app's log lines, which would cost more than most inputs take to read.
void quiet_logs();

}  // namespace varnoth::fuzz
