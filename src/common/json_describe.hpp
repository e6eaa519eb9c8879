// How decoding errors name a JSON value, as in "invalid type: integer `5`, expected a string":
// null, boolean `true`, integer `5`, floating point `1.5`, string "x", sequence, map, byte array.
#pragma once
#include "common/error.hpp"
#include "common/json.hpp"

#include <nlohmann/json.hpp>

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

// JSON text that does not parse. The message is short and written in the decoder's style, never
// the parser library's own text (which quotes what it last read): "expected value at line 1
// column 1", "EOF while parsing a string at line 1 column 7", "number out of range at line 1
// column 5". Nesting deeper than 128 levels is refused ("recursion limit exceeded"): such a
// document would be built, copied and printed by recursion.
class JsonSyntaxError : public InvalidInput {
public:
    using InvalidInput::InvalidInput;
};

// The nesting limit above.
inline constexpr std::size_t kJsonDepthLimit = 128;
// Texts this process wrote itself wrap values it read (a result's cell inside its rows inside a
// step's summary, a few levels): they are read with this much room for that wrapping.
inline constexpr std::size_t kOwnJsonDepthLimit = kJsonDepthLimit + 32;

// Why `text` is not valid JSON, as above; empty when it parses.
std::string describe_json_syntax_error(std::string_view text, std::size_t depth_limit = kJsonDepthLimit);

// Whether `text` opens more levels than the limit; brackets inside strings do not count.
bool json_nesting_too_deep(std::string_view text, std::size_t depth_limit = kJsonDepthLimit);

// Throws JsonSyntaxError with the description of `text` ("invalid JSON" when it parses).
[[noreturn]] void throw_json_syntax_error(std::string_view text, std::size_t depth_limit = kJsonDepthLimit);

// The one reader of JSON text from outside this process (peers, models, files, the page, stored
// rows). Parses `text`, with `callback` seeing each event when given; throws JsonSyntaxError when
// it is not valid JSON. J is the document type: Json, or nlohmann::json for the few readers
// that use it.
template <class J = Json>
J parse_json_text(std::string_view text, const typename J::parser_callback_t& callback = nullptr) {
    try {
        if (!json_nesting_too_deep(text)) return J::parse(text.begin(), text.end(), callback);
    } catch (const nlohmann::json::exception&) {
        // Described below; valid text never takes this path.
    }
    throw_json_syntax_error(text);
}

// The same for readers that skip a text that does not read: its value, or a discarded value
// (`is_discarded()`) when it is not valid JSON.
template <class J = Json>
J parse_json_or_discarded(std::string_view text, const typename J::parser_callback_t& callback = nullptr) {
    if (json_nesting_too_deep(text)) return J(J::value_t::discarded);
    return J::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/false);
}

// The reader of a text this process wrote itself, with the room of kOwnJsonDepthLimit.
inline Json parse_own_json_text(std::string_view text) {
    try {
        if (!json_nesting_too_deep(text, kOwnJsonDepthLimit)) return Json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception&) {
        // Described below; valid text never takes this path.
    }
    throw_json_syntax_error(text, kOwnJsonDepthLimit);
}

inline Json parse_own_json_or_discarded(std::string_view text) {
    if (json_nesting_too_deep(text, kOwnJsonDepthLimit)) return Json(Json::value_t::discarded);
    return Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
}

}  // namespace varnoth
