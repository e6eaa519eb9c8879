// Side records written after a main write (lineage events, audit facts): their failure is
// logged and the command still answers its main result.
#pragma once
#include "common/error.hpp"
#include "common/log.hpp"

#include <functional>
#include <string>

namespace varnoth::catalog {

inline void best_effort(const std::string& what, const std::function<void()>& write) {
    try {
        write();
    } catch (const Error& e) {
        log::warn("zolan_desktop::catalog", what + " failed: " + e.what());
    }
}

}  // namespace varnoth::catalog
