// How deep arrays and objects nest in JSON text, read in pieces: checked before the text reaches a
// reader that recurses once a level. Brackets inside strings do not count; the text need not be
// valid JSON.
#pragma once
#include <cstddef>
#include <string_view>

namespace varnoth {

// Tells the bytes of JSON text outside strings from those inside, one byte at a time. A string's
// opening quote stands outside (it starts a value or key); its other bytes, closing quote
// included, are inside.
class JsonStrings {
public:
    bool outside(char c) {
        if (in_string_) {
            if (escaped_)
                escaped_ = false;
            else if (c == '\\')
                escaped_ = true;
            else if (c == '"')
                in_string_ = false;
            return false;
        }
        in_string_ = c == '"';
        return true;
    }

private:
    bool in_string_ = false;
    bool escaped_ = false;
};

class JsonNesting {
public:
    explicit JsonNesting(std::size_t limit) : limit_(limit) {}

    // Reads the next piece of the text: the offset in it of the bracket that opens the first level
    // past the limit, or npos.
    std::size_t past_limit_in(std::string_view piece) {
        for (std::size_t i = 0; i < piece.size(); ++i) {
            const char c = piece[i];
            if (!strings_.outside(c)) continue;
            if (c == '[' || c == '{') {
                if (++depth_ > limit_) return i;
            } else if ((c == ']' || c == '}') && depth_ > 0) {
                --depth_;
            }
        }
        return std::string_view::npos;
    }

private:
    std::size_t limit_;
    std::size_t depth_ = 0;
    JsonStrings strings_;
};

}  // namespace varnoth
