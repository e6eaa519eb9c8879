// How decoding errors name a JSON value, as in "invalid type: integer `5`, expected a string":
// null, boolean `true`, integer `5`, floating point `1.5`, string "x", sequence, map, byte array.
#pragma once
#include "common/error.hpp"
#include "common/json.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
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

// What a document may hold once read. Each value counts one and so does each object key: a tree
// costs about 50 bytes a value whatever the text spends on it, so `[{},{},…]` costs twenty times
// its size and a cap on bytes alone does not bound it. The default keeps a tree within about half a
// gigabyte and still reads 64 MB of real records (eight bytes or more a value); readers of denser
// or larger documents state their own, or walk the text where it lies (json_in_place.hpp).
struct JsonLimits {
    std::size_t max_values = std::size_t{1} << 23;
};

// A document that holds more values than its reader's limit: "JSON document holds more than
// {limit} values". The text may well be valid JSON; it is a syntax error's kind so that every
// reader that reports a text it cannot read reports this one too, with its own context.
class JsonTooManyValues : public JsonSyntaxError {
public:
    explicit JsonTooManyValues(std::size_t limit);
};

// The value types that a reader of Json's parse events declares, as the parser asks of it.
struct JsonSaxTypes {
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;
};

namespace json_detail {

// Hands each event to `Builder` and stops the parse once more values and keys came than allowed.
template <class Builder>
class CountingSax {
public:
    using number_integer_t = typename Builder::number_integer_t;
    using number_unsigned_t = typename Builder::number_unsigned_t;
    using number_float_t = typename Builder::number_float_t;
    using string_t = typename Builder::string_t;
    using binary_t = typename Builder::binary_t;

    CountingSax(Builder& builder, std::size_t limit) : builder_(builder), left_(limit) {}

    bool null() { return take() && builder_.null(); }
    bool boolean(bool v) { return take() && builder_.boolean(v); }
    bool number_integer(number_integer_t v) { return take() && builder_.number_integer(v); }
    bool number_unsigned(number_unsigned_t v) { return take() && builder_.number_unsigned(v); }
    bool number_float(number_float_t v, const string_t& s) { return take() && builder_.number_float(v, s); }
    bool string(string_t& v) { return take() && builder_.string(v); }
    bool binary(binary_t& v) { return take() && builder_.binary(v); }
    bool start_object(std::size_t n) { return take() && builder_.start_object(n); }
    bool key(string_t& v) { return take() && builder_.key(v); }
    bool end_object() { return builder_.end_object(); }
    bool start_array(std::size_t n) { return take() && builder_.start_array(n); }
    bool end_array() { return builder_.end_array(); }
    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& e) {
        return builder_.parse_error(position, token, e);
    }

    bool exceeded() const { return exceeded_; }

private:
    bool take() {
        if (left_ == 0) return !(exceeded_ = true);
        --left_;
        return true;
    }

    Builder& builder_;
    std::size_t left_;
    bool exceeded_ = false;
};

// Builds the document of `text` as J::parse does, within `limits`. A syntax error throws the
// library's exception when `exceptions`, else leaves a discarded value; past the limit,
// `exceeded` is set and the value is discarded.
template <class J>
J build_document(std::string_view text, const typename J::parser_callback_t& callback, JsonLimits limits,
                 bool exceptions, bool& exceeded) {
    J document;
    bool complete;
    if (callback) {
        nlohmann::detail::json_sax_dom_callback_parser<J> builder(document, callback, exceptions);
        CountingSax counted(builder, limits.max_values);
        complete = J::sax_parse(text.begin(), text.end(), &counted) && !builder.is_errored();
        exceeded = counted.exceeded();
        // The callback may drop the whole document.
        if (complete && document.is_discarded()) document = nullptr;
    } else {
        nlohmann::detail::json_sax_dom_parser<J> builder(document, exceptions);
        CountingSax counted(builder, limits.max_values);
        complete = J::sax_parse(text.begin(), text.end(), &counted) && !builder.is_errored();
        exceeded = counted.exceeded();
    }
    if (!complete) return J(J::value_t::discarded);
    return document;
}

}  // namespace json_detail

// The one reader of JSON text from outside this process (peers, models, files, the page, stored
// rows). Parses `text`, with `callback` seeing each event when given; throws JsonSyntaxError when
// it is not valid JSON and JsonTooManyValues past `limits`. J is the document type: Json, or
// nlohmann::json for the few readers that use it.
template <class J = Json>
J parse_json_text(std::string_view text, const typename J::parser_callback_t& callback = nullptr,
                  JsonLimits limits = {}) {
    bool exceeded = false;
    try {
        if (!json_nesting_too_deep(text)) {
            J document = json_detail::build_document<J>(text, callback, limits, true, exceeded);
            if (!document.is_discarded()) return document;
        }
    } catch (const nlohmann::json::exception&) {
        // Described below; valid text never takes this path.
    }
    if (exceeded) throw JsonTooManyValues(limits.max_values);
    throw_json_syntax_error(text);
}

template <class J = Json>
J parse_json_text(std::string_view text, JsonLimits limits) {
    return parse_json_text<J>(text, nullptr, limits);
}

// Whether parse_json_text would refuse `text` for its values (JsonTooManyValues) rather than read
// it or stop at a syntax error first. Nothing is built: the cost is the parser's state alone.
bool json_stops_at_value_bound(std::string_view text, JsonLimits limits);

// The same for readers that skip a text that does not read: its value, or a discarded value
// (`is_discarded()`) when it is not valid JSON or holds more than `limits` allow.
template <class J = Json>
J parse_json_or_discarded(std::string_view text, const typename J::parser_callback_t& callback = nullptr,
                          JsonLimits limits = {}) {
    if (json_nesting_too_deep(text)) return J(J::value_t::discarded);
    bool exceeded = false;
    return json_detail::build_document<J>(text, callback, limits, false, exceeded);
}

template <class J = Json>
J parse_json_or_discarded(std::string_view text, JsonLimits limits) {
    return parse_json_or_discarded<J>(text, nullptr, limits);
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
