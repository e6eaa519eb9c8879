#include "nl2sql/sql_blocks.hpp"

namespace varnoth {
namespace {

bool is_white(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool starts_with_sql_tag(std::string_view s, size_t at) {
    if (at + 3 > s.size()) return false;
    auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
    return lower(s[at]) == 's' && lower(s[at + 1]) == 'q' && lower(s[at + 2]) == 'l';
}

}  // namespace

std::string_view trim_white(std::string_view text) {
    while (!text.empty() && is_white(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_white(text.back())) text.remove_suffix(1);
    return text;
}

std::vector<std::string> extract_sql_blocks(std::string_view reply) {
    static constexpr std::string_view fence = "```";
    std::vector<std::string> blocks;
    size_t pos = 0;
    while (true) {
        size_t open = reply.find(fence, pos);
        if (open == std::string_view::npos) break;
        size_t body = open + fence.size();
        if (starts_with_sql_tag(reply, body)) body += 3;
        while (body < reply.size() && is_white(reply[body])) ++body;
        size_t close = reply.find(fence, body);
        if (close == std::string_view::npos) break;
        std::string_view block = trim_white(reply.substr(body, close - body));
        if (!block.empty()) blocks.emplace_back(block);
        pos = close + fence.size();
    }
    return blocks;
}

}  // namespace varnoth
