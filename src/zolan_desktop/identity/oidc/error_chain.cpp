/*
 * Flattens a nested exception into one line of text by walking from the outer error to its
 * innermost cause.
 */
#include "identity/oidc/error_chain.hpp"

#include <iostream>

namespace varnoth::oidc {

namespace {

// Recurses one level per cause; rethrow_if_nested does nothing on an error without a cause, which
// ends the walk. A cause not derived from std::exception has no text and cannot be followed, so it
// closes the chain.
void append_causes(const std::exception& e, std::string_view separator, std::string& out) {
    try {
        std::rethrow_if_nested(e);
    } catch (const std::exception& cause) {
        out += separator;
        out += cause.what();
        append_causes(cause, separator, out);
    } catch (...) {
        out += separator;
        out += "unknown error";
    }
}

}  // namespace

std::string join_error_chain(const std::exception& e, std::string_view separator) {
    std::string out = e.what();
    append_causes(e, separator, out);
    return out;
}

std::string fmt_err_chain(const std::exception& e) {
    std::string message = join_error_chain(e, "\n  caused by: ");
    std::cerr << "[identity] " << message << "\n" << std::flush;
    return message;
}

}  // namespace varnoth::oidc
