// A text as one word for /bin/sh, for tests that run a helper through std::system or popen: the
// checkout may live in a folder whose name holds a space or a quote.
#pragma once
#include <string>
#include <string_view>

namespace varnoth::testing {

inline std::string shell_quoted(std::string_view text) {
    std::string word = "'";
    for (char c : text) {
        if (c == '\'')
            word += "'\\''";
        else
            word += c;
    }
    return word + "'";
}

}  // namespace varnoth::testing
