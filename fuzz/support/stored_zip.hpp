// Writing a zip of named parts, stored without compression: cheap enough to make for every input.
#pragma once
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace varnoth::fuzz {

using Parts = std::vector<std::pair<std::string, std::string>>;

// Throws std::runtime_error when libzip cannot write it.
void write_stored_zip(const std::filesystem::path& path, const Parts& parts);

}  // namespace varnoth::fuzz
