#include "common/json_in_place.hpp"

#include "common/json_nesting.hpp"
#include "common/unicode_text.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

namespace {

using simdjson::simdjson_error;
using Type = ondemand::json_type;

// Counts each value and key as parse_json_text does.
class ValueBudget {
public:
    explicit ValueBudget(std::size_t limit) : limit_(limit), left_(limit) {}
    void take() {
        if (left_ == 0) throw JsonTooManyValues(limit_);
        --left_;
    }

private:
    std::size_t limit_;
    std::size_t left_;
};

// An integer too wide for 64 bits is a floating-point number to Json; to simdjson it is an error.
template <class V>
Json read_number(V& value) {
    const std::string_view token = text::trim(std::string_view(value.raw_json_token()));
    ondemand::number number;
    if (value.get_number().get(number) == simdjson::SUCCESS) {
        switch (number.get_number_type()) {
            case ondemand::number_type::signed_integer: return number.get_int64();
            case ondemand::number_type::unsigned_integer: return number.get_uint64();
            case ondemand::number_type::floating_point_number: return number.get_double();
        }
    }
    const Json wide = parse_json_or_discarded(token);
    if (!wide.is_number()) throw simdjson_error(simdjson::NUMBER_ERROR);
    return wide;
}

template <class V>
Json read_scalar(V& value) {
    switch (value.type()) {
        case Type::number: return read_number(value);
        case Type::string: return std::string(std::string_view(value.get_string()));
        case Type::boolean: return bool(value.get_bool());
        case Type::null:
            if (!bool(value.is_null())) throw simdjson_error(simdjson::N_ATOM_ERROR);
            return nullptr;
        default: throw simdjson_error(simdjson::INCORRECT_TYPE);
    }
}

// Reads every part of the value, so that anything the text gets wrong fails here.
template <class V>
void check_value(V& value, ValueBudget& budget) {
    budget.take();
    switch (value.type()) {
        case Type::array:
            for (ondemand::value item : value.get_array()) check_value(item, budget);
            return;
        case Type::object:
            for (ondemand::field field : value.get_object()) {
                budget.take();
                (void)std::string_view(field.unescaped_key());
                check_value(field.value(), budget);
            }
            return;
        case Type::string: (void)std::string_view(value.get_string()); return;
        default: (void)read_scalar(value);
    }
}

// The values and keys parse_json_text counts in `text` when it is valid JSON: the document, one
// more for each comma (it parts two elements or members) and each colon (a key), and one for each
// array or object that is not empty (its first element). Brackets and punctuation inside strings
// do not count. Found byte by byte, before the reader indexes the text at four bytes a bracket.
std::size_t values_if_valid(std::string_view text) {
    std::size_t values = 1;
    JsonStrings strings;
    bool after_open = false;  // the last byte outside white space opened an array or object
    for (const char c : text) {
        if (!strings.outside(c) || c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
        if (after_open && c != ']' && c != '}') ++values;
        after_open = c == '[' || c == '{';
        if (c == ',' || c == ':') ++values;
    }
    return values;
}

void append_json_text(const Json& value, std::string& out) {
    out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// "0" or a decimal index without leading zeros.
std::optional<std::size_t> array_index(std::string_view token) {
    if (token.empty() || token.size() > 18 || (token.size() > 1 && token[0] == '0') ||
        token.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    return std::stoull(std::string(token));
}

// A pointer token with "~1" and "~0" decoded; nothing for a "~" followed by anything else.
std::optional<std::string> pointer_token(std::string_view raw) {
    std::string token;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '~') {
            token += raw[i];
        } else if (i + 1 < raw.size() && (raw[i + 1] == '0' || raw[i + 1] == '1')) {
            token += raw[++i] == '0' ? '~' : '/';
        } else {
            return std::nullopt;
        }
    }
    return token;
}

}  // namespace

JsonInPlace::JsonInPlace(std::string& text, JsonLimits limits) {
    if (text.capacity() < text.size() + simdjson::SIMDJSON_PADDING) text.reserve(text.size() + simdjson::SIMDJSON_PADDING);
    text_ = text;
    if (json_nesting_too_deep(text_)) throw_json_syntax_error(text_);
    // A text past the value bound is refused before it is indexed, as the tree reader refuses it.
    if (values_if_valid(text_) > limits.max_values) {
        if (json_stops_at_value_bound(text_, limits)) throw JsonTooManyValues(limits.max_values);
        throw_json_syntax_error(text_);
    }
    try {
        if (parser_.iterate(simdjson::padded_string_view(text)).get(document_) != simdjson::SUCCESS)
            throw simdjson_error(simdjson::TAPE_ERROR);
        ValueBudget budget(limits.max_values);
        check_value(document_, budget);
        // Nothing but white space may follow the document.
        const char* after = nullptr;
        if (document_.current_location().get(after) == simdjson::SUCCESS) throw simdjson_error(simdjson::TRAILING_CONTENT);
    } catch (const simdjson_error&) {
        throw_json_syntax_error(text_);
    }
}

ondemand::document& JsonInPlace::document() {
    document_.rewind();
    return document_;
}

// The child at `position` (a member's place in its object, or an array index) of each level in
// turn, from the document's start.
ondemand::value JsonInPlace::walk(const std::vector<std::size_t>& positions) {
    ondemand::value current = document().get_value();
    for (const std::size_t position : positions) {
        std::size_t at = 0;
        if (current.type() == Type::object) {
            for (ondemand::field field : current.get_object()) {
                if (at++ == position) {
                    current = field.value();
                    break;
                }
            }
        } else {
            for (ondemand::value element : current.get_array()) {
                if (at++ == position) {
                    current = element;
                    break;
                }
            }
        }
    }
    return current;
}

std::optional<ondemand::value> JsonInPlace::at_pointer(std::string_view pointer) {
    if (pointer.empty() || pointer[0] != '/' || bool(document().is_scalar())) return std::nullopt;
    // A reader walks forward only, so each level is found first and then walked to again.
    std::vector<std::size_t> positions;
    for (std::size_t pos = 1; pos <= pointer.size();) {
        const std::size_t end = std::min(pointer.find('/', pos), pointer.size());
        const std::optional<std::string> token = pointer_token(pointer.substr(pos, end - pos));
        pos = end + 1;
        if (!token) return std::nullopt;
        ondemand::value current = walk(positions);
        std::optional<std::size_t> found;
        std::size_t at = 0;
        if (current.type() == Type::object) {
            for (ondemand::field field : current.get_object()) {
                if (std::string_view(field.unescaped_key()) == *token) found = at;  // the last one counts
                ++at;
            }
        } else if (current.type() == Type::array) {
            const std::optional<std::size_t> index = array_index(*token);
            for (ondemand::value element : current.get_array()) {
                (void)element;
                if (index && at == *index) found = at;
                ++at;
            }
        }
        if (!found) return std::nullopt;
        positions.push_back(*found);
    }
    return walk(positions);
}

Json scalar_json(ondemand::value value) { return read_scalar(value); }

void append_compact_json(ondemand::value value, std::string& out) {
    switch (value.type()) {
        case Type::array: {
            out += '[';
            bool first = true;
            for (ondemand::value element : value.get_array()) {
                if (!first) out += ',';
                first = false;
                append_compact_json(element, out);
            }
            out += ']';
            return;
        }
        case Type::object: {
            out += '{';
            bool first = true;
            for (ondemand::field field : value.get_object()) {
                if (!first) out += ',';
                first = false;
                append_json_text(std::string(std::string_view(field.unescaped_key())), out);
                out += ':';
                append_compact_json(field.value(), out);
            }
            out += '}';
            return;
        }
        default: append_json_text(read_scalar(value), out);
    }
}

}  // namespace varnoth
