#include "common/json_describe.hpp"

#include "common/json_nesting.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

namespace varnoth {

std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buf[12];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

std::string describe_json_value(const Json& value, StringQuoting strings) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
        case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
        case Json::value_t::string: {
            const auto& text = value.get_ref<const std::string&>();
            return "string " + (strings == StringQuoting::json ? Json(text).dump() : debug_quoted(text));
        }
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        case Json::value_t::binary: return "byte array";
        case Json::value_t::discarded: break;
    }
    return "unknown value";
}

namespace {

// Builds nothing: only notes where and why the parser stopped.
class SyntaxErrorLocator : public nlohmann::json_sax<Json> {
public:
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& e) override {
        failed = true;
        this->position = position;
        this->token = token;
        id = e.id;
        message = e.what();
        return false;
    }

    bool failed = false;
    std::size_t position = 0;
    std::string token;
    int id = 0;
    std::string message;
};

// The parser reports the token it stopped on, in the context it was parsing: "syntax error while
// parsing object key - unexpected ','; expected string literal", or a lexer failure
// "... - invalid literal; last read: 'x'". Only the kind is kept, never what was read.
std::string describe_failure(const SyntaxErrorLocator& at, std::string_view text, std::size_t consumed) {
    if (at.id == 406) return "number out of range";
    const std::string& m = at.message;
    auto while_pos = m.find("while parsing ");
    auto dash = m.find(" - ", while_pos == std::string::npos ? 0 : while_pos);
    std::string context = while_pos == std::string::npos || dash == std::string::npos
                              ? std::string()
                              : m.substr(while_pos + 14, dash - while_pos - 14);
    std::string_view detail = dash == std::string::npos ? std::string_view(m) : std::string_view(m).substr(dash + 3);

    if (detail.find("; expected end of input") != std::string_view::npos) return "trailing characters";
    if (detail.find("; last read: ") != std::string_view::npos) {
        if (detail.starts_with("invalid string: missing closing quote")) return "EOF while parsing a string";
        if (detail.starts_with("invalid string: control character"))
            return "control character (\\u0000-\\u001F) found while parsing a string";
        if (detail.starts_with("invalid string: forbidden character after backslash") ||
            detail.starts_with("invalid string: '\\u' must be followed"))
            return "invalid escape";
        if (detail.starts_with("invalid string: surrogate U+D800")) return "lone leading surrogate in hex escape";
        if (detail.starts_with("invalid string:")) return "invalid unicode code point";
        if (detail.starts_with("invalid number")) return "invalid number";
        if (!at.token.empty() && (at.token[0] == 't' || at.token[0] == 'f' || at.token[0] == 'n'))
            return "expected ident";
        return "expected value";
    }
    if (detail.starts_with("unexpected end of input")) {
        if (context == "array") return "EOF while parsing a list";
        if (context.starts_with("object")) return "EOF while parsing an object";
        return "EOF while parsing a value";
    }
    if (detail.starts_with("unexpected ']'") || detail.starts_with("unexpected '}'")) {
        // An empty array or object parses; a closing bracket where a value or key belongs follows a comma.
        auto before = text.substr(0, consumed > 0 ? consumed - 1 : 0);
        auto last = before.find_last_not_of(" \t\r\n");
        if (last != std::string_view::npos && before[last] == ',') return "trailing comma";
    }
    if (context == "object key") return "key must be a string";
    if (context == "object separator") return "expected `:`";
    if (context == "object") return "expected `,` or `}`";
    if (context == "array") return "expected `,` or `]`";
    return "expected value";
}

// " at line 2 column 5" for the first `consumed` bytes of `text`.
std::string position_in(std::string_view text, std::size_t consumed) {
    auto prefix = text.substr(0, std::min(consumed, text.size()));
    std::size_t line = 1 + static_cast<std::size_t>(std::count(prefix.begin(), prefix.end(), '\n'));
    auto last_newline = prefix.rfind('\n');
    std::size_t column = last_newline == std::string_view::npos ? prefix.size() : prefix.size() - last_newline - 1;
    return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// Why the parser stopped, or empty when the text parses.
std::string parse_failure(std::string_view text) {
    SyntaxErrorLocator locator;
    Json::sax_parse(text.begin(), text.end(), &locator);
    if (!locator.failed) return {};
    // The parser counts the character it failed on, or one past the end at end of input.
    std::size_t consumed = std::min(locator.position, text.size());
    return describe_failure(locator, text, consumed) + position_in(text, consumed);
}

// Offset of the bracket that opens the first level past the limit, or npos. Brackets inside
// strings do not count. The limit is as deep as common JSON decoders allow: copying or printing a
// document recurses once a level, so a deeper one is refused before it is built.
std::size_t too_deep_at(std::string_view text, std::size_t limit) { return JsonNesting(limit).past_limit_in(text); }

}  // namespace

std::string describe_json_syntax_error(std::string_view text, std::size_t depth_limit) {
    const std::size_t deep = too_deep_at(text, depth_limit);
    if (deep == std::string_view::npos) return parse_failure(text);
    // A syntax error before the excess level is the first failure; the prefix itself ends early.
    std::string earlier = parse_failure(text.substr(0, deep));
    if (!earlier.empty() && !earlier.starts_with("EOF while parsing")) return earlier;
    return "recursion limit exceeded" + position_in(text, deep + 1);
}

bool json_stops_at_value_bound(std::string_view text, JsonLimits limits) {
    if (json_nesting_too_deep(text)) return false;
    SyntaxErrorLocator nothing_built;
    json_detail::CountingSax counted(nothing_built, limits.max_values);
    Json::sax_parse(text.begin(), text.end(), &counted);
    return counted.exceeded();
}

JsonTooManyValues::JsonTooManyValues(std::size_t limit)
    : JsonSyntaxError("JSON document holds more than " + std::to_string(limit) + " values") {}

bool json_nesting_too_deep(std::string_view text, std::size_t depth_limit) {
    return too_deep_at(text, depth_limit) != std::string_view::npos;
}

void throw_json_syntax_error(std::string_view text, std::size_t depth_limit) {
    std::string description = describe_json_syntax_error(text, depth_limit);
    throw JsonSyntaxError(description.empty() ? "invalid JSON" : description);
}

}  // namespace varnoth
