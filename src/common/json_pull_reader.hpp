// A JSON reader that walks text token by token, for decoders that must say where they stopped
// ("missing field `assets` at line 1 column 40") and must skip unknown values of any depth
// without recursion. Messages follow the decoder style of json_describe.hpp.
#pragma once
#include "common/error.hpp"
#include "common/json.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth {

// "{message} at line {line} column {column}": the column counts the bytes read on that line.
class JsonReadError : public InvalidInput {
public:
    using InvalidInput::InvalidInput;
};

class JsonPullReader {
public:
    explicit JsonPullReader(std::string_view text) : text_(text) {}

    // Throws JsonReadError with the position reached so far.
    [[noreturn]] void fail(std::string_view message) const;

    // The first byte of the next value after white space, without reading it; 0 at the end.
    char peek_value();

    // Objects: begin_object() reads "{"; next_key() reads the next key and its ":" and returns
    // true, or reads the closing "}" and returns false.
    void begin_object();
    bool next_key(std::string& key);
    // Arrays: begin_array() reads "["; next_element() returns true before each element, or reads
    // the closing "]" and returns false.
    void begin_array();
    bool next_element();

    // A scalar as a Json value; an array or object is skipped and comes back empty, so that a
    // type error can still name it ("sequence", "map").
    Json read_scalar();
    // Any value, nested to any depth.
    void skip_value();
    // Only white space may follow the document.
    void finish();

private:
    void skip_white_space();
    bool at_end() const { return pos_ >= text_.size(); }
    char get();
    [[noreturn]] void fail_on_next(std::string_view message);
    void expect_literal(std::string_view word);
    std::string read_string();
    Json read_number();
    // After an element or member: "," (true) or the closing bracket (false).
    bool after_item(char close, std::string_view eof_message, std::string_view expected);

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
    std::size_t column_ = 0;
    struct Container {
        char kind;   // '{' or '['
        bool first;  // no item read yet
    };
    std::vector<Container> containers_;
};

}  // namespace varnoth
