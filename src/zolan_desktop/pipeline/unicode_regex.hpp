// A fixed regular expression with Unicode semantics (PCRE2 with UTF and UCP: Unicode \b, \s, \d
// and case folding), compiled once on first use and then shared by every thread.
#pragma once
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace varnoth::pipeline {

class UnicodeRegex {
public:
    explicit UnicodeRegex(const char* pattern) : pattern_(pattern) {}
    ~UnicodeRegex();
    UnicodeRegex(const UnicodeRegex&) = delete;
    UnicodeRegex& operator=(const UnicodeRegex&) = delete;

    // Group 1 of the first match, or nullopt when nothing matches.
    std::optional<std::string_view> first_capture(std::string_view subject) const;

    // Group 1 of every match, left to right.
    std::vector<std::string_view> all_captures(std::string_view subject) const;

private:
    void* code() const;  // pcre2_code_8*

    const char* pattern_;
    mutable std::once_flag once_;
    mutable void* code_ = nullptr;
};

}  // namespace varnoth::pipeline
