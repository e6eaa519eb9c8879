// Sign-in failures carry their causes as nested exceptions: each step wraps the failing
// operation's error in its own context message (std::throw_with_nested), and the chain is joined
// into one text only where it leaves the subsystem.
#pragma once
#include "common/error.hpp"

#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace varnoth::oidc {

// Runs f; any failure is rethrown as Error(context) with the original as its cause.
template <class F>
auto with_context(const std::string& context, F&& f) -> decltype(f()) {
    try {
        return std::forward<F>(f)();
    } catch (...) {
        std::throw_with_nested(Error(context));
    }
}

// The error's own message, then each cause, nearest first, joined by `separator`.
std::string join_error_chain(const std::exception& e, std::string_view separator);

// "message\n  caused by: cause…"; also written to stderr as "[identity] …".
std::string fmt_err_chain(const std::exception& e);

}  // namespace varnoth::oidc
