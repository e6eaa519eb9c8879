#define PCRE2_CODE_UNIT_WIDTH 8
#include "pipeline/unicode_regex.hpp"

#include <pcre2.h>

#include <memory>
#include <stdexcept>

namespace varnoth::pipeline {
namespace {

struct MatchDataFree {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// Group 1 of the match at `offset`, and the offset where the next search starts; nullopt at the end.
std::optional<std::pair<std::string_view, size_t>> match_at(pcre2_code* code, std::string_view subject, size_t offset) {
    std::unique_ptr<pcre2_match_data, MatchDataFree> data(pcre2_match_data_create_from_pattern(code, nullptr));
    const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), offset, 0,
                               data.get(), nullptr);
    if (rc < 2) return std::nullopt;  // no match, an error (such as invalid UTF-8), or no group 1
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    std::string_view group;
    if (ovector[2] != PCRE2_UNSET) group = subject.substr(ovector[2], ovector[3] - ovector[2]);
    size_t next = ovector[1];
    if (next == ovector[0]) ++next;  // an empty match must still move on
    // Never resume inside a UTF-8 sequence.
    while (next < subject.size() && (static_cast<unsigned char>(subject[next]) & 0xC0) == 0x80) ++next;
    return std::make_pair(group, next);
}

}  // namespace

UnicodeRegex::~UnicodeRegex() {
    if (code_) pcre2_code_free(static_cast<pcre2_code*>(code_));
}

void* UnicodeRegex::code() const {
    std::call_once(once_, [this] {
        int error = 0;
        PCRE2_SIZE offset = 0;
        code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern_), PCRE2_ZERO_TERMINATED, PCRE2_UTF | PCRE2_UCP,
                              &error, &offset, nullptr);
        // The patterns are fixed texts of this program: one that does not compile is a bug.
        if (!code_) throw std::logic_error(std::string("regular expression does not compile: ") + pattern_);
    });
    return code_;
}

std::optional<std::string_view> UnicodeRegex::first_capture(std::string_view subject) const {
    auto found = match_at(static_cast<pcre2_code*>(code()), subject, 0);
    if (!found) return std::nullopt;
    return found->first;
}

std::vector<std::string_view> UnicodeRegex::all_captures(std::string_view subject) const {
    std::vector<std::string_view> out;
    size_t offset = 0;
    while (offset <= subject.size()) {
        auto found = match_at(static_cast<pcre2_code*>(code()), subject, offset);
        if (!found) break;
        out.push_back(found->first);
        offset = found->second;
    }
    return out;
}

}  // namespace varnoth::pipeline
