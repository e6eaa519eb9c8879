// Full Unicode lower-casing (root locale), as identifier comparison and the text rules need it.
#pragma once
#include <string>
#include <string_view>

namespace varnoth::sql {

// ASCII text takes a fast path; other text goes through ICU. Invalid UTF-8 becomes U+FFFD.
std::string lower_unicode(std::string_view text);

}  // namespace varnoth::sql
