// Large JSON answers walked where they lie, without a tree: simdjson's on-demand reader keeps an
// index of the text's structure (four bytes for each bracket, comma, colon and scalar) where a
// tree costs about fifty bytes a value. The text is checked whole first under the rules of
// parse_json_text (its depth, its value limit, its error descriptions), so a caller meets the same
// failures either way; a text past the value limit is refused before it is indexed. A text within
// it costs the text and its index: at most five times the text, for one of brackets alone.
#pragma once
#include "common/json.hpp"
#include "common/json_describe.hpp"

#include <simdjson.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth {

namespace ondemand = simdjson::ondemand;

class JsonInPlace {
public:
    // Checks `text`, which must outlive the reader and stay unchanged. Its capacity is grown when
    // it has no room for the reader's padding (the text itself is not changed). Throws
    // JsonSyntaxError or JsonTooManyValues.
    explicit JsonInPlace(std::string& text, JsonLimits limits = {});
    JsonInPlace(const JsonInPlace&) = delete;
    JsonInPlace& operator=(const JsonInPlace&) = delete;

    // The document from its start; values taken from an earlier walk are no longer valid.
    ondemand::document& document();

    // The value at an RFC 6901 pointer of at least one token ("/choices/0"): keys are compared
    // unescaped, the last member of a name counts (as in a tree), and an index is decimal without
    // leading zeros.
    // Nothing when the pointer names no value.
    std::optional<ondemand::value> at_pointer(std::string_view pointer);

private:
    ondemand::value walk(const std::vector<std::size_t>& positions);

    std::string_view text_;
    ondemand::parser parser_;
    ondemand::document document_;
};

// A number, string, boolean or null as Json reads it: integers past 64 bits become floating point.
Json scalar_json(ondemand::value value);

// Appends the compact text of `value`, an array or object, as Json::dump writes it.
void append_compact_json(ondemand::value value, std::string& out);

}  // namespace varnoth
