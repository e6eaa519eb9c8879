// A conventional INI reader for the AWS shared credentials file: "[section]" headers,
// "key = value" (or "key: value") lines, ";" and "#" comment lines. Section and key names are
// trimmed and then matched exactly; a repeated key keeps its last value.
#pragma once
#include "common/error.hpp"

#include <map>
#include <string>
#include <string_view>

namespace varnoth {

class IniError : public Error {
public:
    using Error::Error;
};

using IniSection = std::map<std::string, std::string>;
// Keys before the first header go to the section named "" (no profile can be called that).
using IniDocument = std::map<std::string, IniSection>;

// Throws IniError ("line 3: ...") for an unterminated header or a line that is not key = value.
IniDocument parse_ini(std::string_view text);

}  // namespace varnoth
