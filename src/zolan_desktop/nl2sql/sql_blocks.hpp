// The fenced SQL blocks of a model reply.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace varnoth {

// Every ```...``` fence in reply order (an optional leading "sql" tag, any case, is dropped; another
// language's tag stays at the start of the block), trimmed, empty ones left out.
std::vector<std::string> extract_sql_blocks(std::string_view reply);

// Whether the text opens with "sql" in any case, the tag of a SQL fence.
bool starts_with_sql_tag(std::string_view text);

// Trims ASCII white space from both ends.
std::string_view trim_white(std::string_view text);

// Trims Unicode White_Space from valid UTF-8; text with invalid bytes, which the Unicode rule
// cannot walk, loses only its ASCII white space.
std::string_view trim_white_unicode_or_ascii(std::string_view text);

}  // namespace varnoth
