// The nesting count checked before a recursive reader sees JSON: read in pieces, as a file is read,
// it must find the same excess bracket wherever the pieces are cut.
#include "common/json_nesting.hpp"
#include "support/fuzz_input.hpp"

using namespace varnoth;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first two bytes give the limit and the piece length; the rest is the text.
    if (size < 2) return 0;
    const size_t limit = data[0] % 64;
    const size_t piece = 1 + data[1] % 16;
    const std::string_view text = fuzz::as_text(data + 2, size - 2);

    const size_t whole = JsonNesting(limit).past_limit_in(text);
    JsonNesting pieces(limit);
    size_t found = std::string_view::npos;
    for (size_t at = 0; at < text.size(); at += piece) {
        const size_t in_piece = pieces.past_limit_in(text.substr(at, piece));
        if (in_piece != std::string_view::npos) {
            found = at + in_piece;
            break;
        }
    }
    fuzz::expect(found == whole, "the text read in pieces finds the bracket the whole text does");
    if (whole != std::string_view::npos) fuzz::expect(text[whole] == '[' || text[whole] == '{', "the offset is a bracket");
    return 0;
}
