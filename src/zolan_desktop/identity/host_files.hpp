// The real machine behind the discovery seams: environment variables and file reads with the
// error texts the reports quote.
#pragma once
#include "common/json.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace varnoth::host {

// The variable's value; nothing when unset or not valid UTF-8.
std::optional<std::string> env_var(const std::string& name);
// The variable as raw bytes (HOME); nothing when unset or empty.
std::optional<std::string> env_raw(const std::string& name);

// True when the path's metadata can be read (symbolic links followed).
bool exists(const std::filesystem::path& path);
// True when the path names a regular file (symbolic links followed).
bool is_file(const std::filesystem::path& path);

// The whole file as UTF-8 text. Throws Error with the system's text ("Is a directory (os error
// 21)", "stream did not contain valid UTF-8").
std::string read_to_string(const std::filesystem::path& path);
// The file parsed as one JSON value; throws Error on a read or syntax failure.
Json read_json(const std::filesystem::path& path);
// The directory's entries in the order the file system lists them.
std::vector<std::filesystem::path> list_dir(const std::filesystem::path& path);

}  // namespace varnoth::host
