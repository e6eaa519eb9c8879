/*
 * Matches media types in Content-Type and Accept values by cutting each entry down to its bare
 * type and comparing the whole of that.
 */
#include "http_server/media_type.hpp"

#include "common/ascii_case.hpp"
#include "common/ascii_space.hpp"

namespace varnoth::http_server {

namespace {

// "type/subtype" of one media type or range, its parameters and blanks dropped.
std::string_view essence(std::string_view value) {
    return text::trim_ascii_space(value.substr(0, value.find(';')));
}

}  // namespace

bool media_type_is(std::string_view content_type, std::string_view type) {
    return text::equals_ignoring_ascii_case(essence(content_type), type);
}

bool accept_lists(std::string_view accept, std::string_view type) {
    while (true) {
        const auto comma = accept.find(',');
        if (media_type_is(accept.substr(0, comma), type)) return true;
        if (comma == std::string_view::npos) return false;
        accept.remove_prefix(comma + 1);
    }
}

}  // namespace varnoth::http_server
