// Turning a response body into UTF-8 text: byte-order mark first, then the Content-Type charset
// (a WHATWG encoding label), else UTF-8. Malformed sequences become U+FFFD; decoding never fails.
#pragma once
#include <string>
#include <string_view>

namespace varnoth::cloud {

// The charset parameter of a Content-Type value, lower-cased and unquoted; "" when absent.
std::string charset_of(std::string_view content_type);

// The body itself when it is valid UTF-8 already (pass it moved to keep one copy).
std::string decode_body(std::string body, std::string_view content_type);

}  // namespace varnoth::cloud
