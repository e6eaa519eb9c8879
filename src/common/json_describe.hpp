// How decoding errors name a JSON value, as in "invalid type: integer `5`, expected a string":
// null, boolean `true`, integer `5`, floating point `1.5`, string "x", sequence, map, byte array.
#pragma once
#include "common/json.hpp"

#include <string>
#include <string_view>

namespace varnoth {

// How a string value is quoted inside the description.
enum class StringQuoting {
    debug,  // debug_quoted below
    json,   // as JSON text: control bytes as \u001f
};

std::string describe_json_value(const Json& value, StringQuoting strings = StringQuoting::debug);

// Text in double quotes with backslash escapes for quotes, backslashes, \n, \r, \t, \0 and other
// control bytes (\u{1f}); every other byte is kept as it is.
std::string debug_quoted(std::string_view text);

}  // namespace varnoth
