// A temporary HOME with files written by the test, and an environment map: the discovery code
// sees only these, never the real home or process environment.
#pragma once
#include "memory/temp_dir.hpp"

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace varnoth::testing {

using VarMap = std::map<std::string, std::string>;

struct FakeHome {
    TempDir dir;

    std::filesystem::path path() const { return dir.path(); }
    std::filesystem::path write(const std::string& relative, const std::string& body) const {
        const auto p = dir.path() / relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << body;
        return p;
    }
};

inline auto var_lookup(VarMap vars) {
    return [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

}  // namespace varnoth::testing
