/*
 * Cuts the fenced SQL out of a model reply and supplies the white-space trimming that other
 * validation code shares. The scan moves forward only, pairing each opening fence with the next
 * one after it.
 */
#include "nl2sql/sql_blocks.hpp"

#include "common/ascii_case.hpp"
#include "common/ascii_space.hpp"
#include "common/unicode_text.hpp"

#include <algorithm>

namespace varnoth {

std::string_view trim_white(std::string_view text) { return text::trim_ascii_space(text); }

std::string_view trim_white_unicode_or_ascii(std::string_view text) {
    return text::is_valid_utf8(text) ? text::trim(text) : trim_white(text);
}

// Text shorter than three characters simply compares unequal.
bool starts_with_sql_tag(std::string_view text) { return text::equals_ignoring_ascii_case(text.substr(0, 3), "sql"); }

std::vector<std::string> extract_sql_blocks(std::string_view reply) {
    static constexpr std::string_view fence = "```";
    std::vector<std::string> blocks;
    size_t pos = 0;
    while (true) {
        size_t open = reply.find(fence, pos);
        if (open == std::string_view::npos) break;
        size_t body = open + fence.size();
        if (starts_with_sql_tag(reply.substr(body))) body += 3;
        // An opening fence with only white space after it puts body at the end of the reply, where
        // the search for a closing fence fails.
        body = std::min(reply.find_first_not_of(text::kAsciiSpace, body), reply.size());
        size_t close = reply.find(fence, body);
        // An unclosed fence, as in a reply cut off midway, yields no block; earlier blocks are
        // kept.
        if (close == std::string_view::npos) break;
        std::string_view block = trim_white(reply.substr(body, close - body));
        if (!block.empty()) blocks.emplace_back(block);
        // Resuming after the closing fence keeps it from being taken as the next opening one.
        pos = close + fence.size();
    }
    return blocks;
}

}  // namespace varnoth
