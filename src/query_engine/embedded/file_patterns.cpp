#include "query_engine/embedded/file_patterns.hpp"

#include "common/error.hpp"

#include <string>

namespace varnoth::embedded {
namespace {

constexpr size_t kNoEnd = std::string_view::npos;

// The bracket whose contents start at `at` (just past its '['), against the byte `c`: one past
// its closing ']', or kNoEnd when it never closes (it then matches nothing). A ']' first in the
// set is one of its bytes, and a range's bounds compare as DuckDB's signed chars do.
size_t bracket_end(std::string_view pattern, size_t at, char c, bool& matched) {
    const bool negated = at < pattern.size() && pattern[at] == '!';
    if (negated) ++at;
    const size_t first = at;
    bool in_set = false;
    while (at < pattern.size()) {
        if (pattern[at] == ']' && at > first) {
            matched = in_set != negated;
            return at + 1;
        }
        if (at + 1 == pattern.size()) return kNoEnd;
        if (pattern[at + 1] == '-') {
            if (at + 2 == pattern.size()) return kNoEnd;
            const auto byte = static_cast<signed char>(c);
            in_set |= byte >= static_cast<signed char>(pattern[at]) && byte <= static_cast<signed char>(pattern[at + 2]);
            at += 3;
        } else {
            in_set |= c == pattern[at];
            ++at;
        }
    }
    return kNoEnd;
}

}  // namespace

bool matches_file_pattern(std::string_view name, std::string_view pattern) {
    if (pattern.find('\\') != std::string_view::npos)
        throw Error("The file pattern " + std::string(pattern) +
                    " holds a backslash, which DuckDB does not match as the system does, so the files it names "
                    "cannot be checked");
    // Every piece but '*' takes exactly one byte, so the last '*' is the only place to go back to:
    // it then takes one byte more.
    size_t n = 0, p = 0;
    size_t star = kNoEnd, star_n = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            while (p < pattern.size() && pattern[p] == '*') ++p;
            if (p == pattern.size()) return true;
            star = p;
            star_n = n;
            continue;
        }
        bool one = false;
        size_t next = p + 1;
        if (p < pattern.size()) {
            if (pattern[p] == '?') {
                one = true;
            } else if (pattern[p] == '[') {
                next = bracket_end(pattern, p + 1, name[n], one);
                one = one && next != kNoEnd;
            } else {
                one = pattern[p] == name[n];
            }
        }
        if (one) {
            ++n;
            p = next;
            continue;
        }
        if (star == kNoEnd) return false;
        p = star;
        n = ++star_n;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace varnoth::embedded
