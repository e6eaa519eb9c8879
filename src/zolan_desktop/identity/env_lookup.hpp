// The lookups every credential discovery shares: a variable that counts only when it is not
// blank, and paths under the home directory where the vendors' tools leave their files.
#pragma once
#include "common/unicode_text.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace varnoth::env_lookup {

// A discovery seam's variable (any Env with a `var` lookup), trimmed; nothing when unset or blank.
template <class Env>
std::optional<std::string> non_blank_var(const Env& env, const std::string& name) {
    return text::non_blank(env.var(name));
}

// $HOME as given; nothing when it is unset or empty.
std::optional<std::filesystem::path> home_dir();
// $HOME joined with `relative`; nothing without a home directory.
std::optional<std::filesystem::path> under_home(const std::filesystem::path& relative);

}  // namespace varnoth::env_lookup
