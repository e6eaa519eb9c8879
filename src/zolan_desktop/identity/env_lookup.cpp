#include "identity/env_lookup.hpp"

#include "common/unicode_text.hpp"
#include "identity/host_files.hpp"

namespace varnoth::env_lookup {

std::optional<std::filesystem::path> home_dir() {
    auto home = host::env_raw("HOME");
    if (!home) return std::nullopt;
    return std::filesystem::path(*home);
}

std::optional<std::filesystem::path> under_home(const std::filesystem::path& relative) {
    auto home = home_dir();
    if (!home) return std::nullopt;
    return *home / relative;
}

}  // namespace varnoth::env_lookup
