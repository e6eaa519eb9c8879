// The message a call fails with, for tests that check error texts.
#pragma once
#include "common/error.hpp"

#include <functional>
#include <string>

namespace varnoth::testing {

// The text of the varnoth::Error the call throws, or "(no error)" when it returns. Any other
// exception escapes and fails the test: it is not the error the code is meant to report.
inline std::string error_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace varnoth::testing
