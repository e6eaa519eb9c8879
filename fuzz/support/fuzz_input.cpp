/*
 * Gives the targets files under one private folder, made on first use and shared by the whole
 * process: two live InputFiles of one name share a path, and the first destroyed removes the file
 * for both.
 */
#include "fuzz_input.hpp"

#include "common/log.hpp"
#include "query_engine/embedded/private_dir.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace varnoth::fuzz {

const std::filesystem::path& scratch_folder() {
    static const embedded::PrivateDir folder("varnoth-fuzz-");
    return folder.path();
}

InputFile::InputFile(std::string_view name, std::string_view bytes) : path_(scratch_folder() / name) {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushed by hand, since the stream's destructor would drop a write error without a word.
    if (!out.flush()) throw std::runtime_error("fuzz: cannot write " + path_.string());
}

InputFile::~InputFile() {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
}

void broken_promise(std::string_view what) {
    std::fprintf(stderr, "broken promise: %.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

void quiet_logs() { log::init_with("off"); }

}  // namespace varnoth::fuzz
