// Shared by the compiler tests: fixture files, golden files and python3 runs.
#pragma once
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace varnoth::pipeline::testing {

inline std::filesystem::path test_dir() { return PIPELINE_TEST_DIR; }

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The golden text; VARNOTH_UPDATE_GOLDEN=1 rewrites it from `actual` first.
inline std::string golden(const std::string& name, const std::string& actual) {
    const auto path = test_dir() / "golden" / name;
    if (std::getenv("VARNOTH_UPDATE_GOLDEN")) write_file(path, actual);
    return read_file(path);
}

// Runs python3 with the arguments (words for the shell: see shell_quoted) and returns its exit code.
inline int run_python(const std::string& arguments, const std::string& environment = "") {
    const std::string command = environment + " python3 " + arguments;
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace varnoth::pipeline::testing
