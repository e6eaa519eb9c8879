// The widest record of a CSV text, for each delimiter DuckDB's sniffer may pick, read in pieces.
//
// A delimiter between double quotes separates no columns, as the sniffer reads the file when its
// quoting is sound: a quote opens a field only at the field's start and closes before a delimiter
// or a line break ("" inside is a quote). Where the quoting is not sound (a quote left open, closed
// before other text, or inside a field that did not open with one) the sniffer may read the file without quotes, so the width counted
// that way stands too. Records end at \n, \r or \r\n, as DuckDB's do.
#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace varnoth::embedded {

class CsvWidths {
public:
    // `quoted`: whether the reader takes " as the quote (false when it was told another quote, or
    // none). `comment`: the reader's comment character, when it was given one.
    CsvWidths(std::vector<char> delimiters, bool quoted, std::optional<char> comment = std::nullopt);

    void read(std::string_view piece);
    // Records ended so far (a record's quoted line breaks are inside it). With a comment
    // character, a line that is blank or starts with it (after spaces) is no record: DuckDB's
    // sniffer passes over such lines and samples the records after them.
    size_t records() const { return records_; }
    // The most fields a record has had for `delimiter`, the text read so far taken as the whole.
    size_t widest(char delimiter) const;

private:
    enum class State { FieldStart, Unquoted, Quoted, QuoteInQuoted };
    struct Count {
        char delimiter;
        State state = State::FieldStart;
        bool unsound = false;
        size_t fields = 1, widest = 0;
        size_t blind_fields = 1, blind_widest = 0;
    };
    void end_record(Count& c) const;

    std::vector<Count> counts_;
    std::array<bool, 256> special_{};  // the delimiters, the quote and the line breaks
    bool quoted_;
    std::optional<char> comment_;
    bool line_fresh_ = false;  // with a comment character: nothing but spaces yet on this line
    bool in_comment_ = false;  // the line started with the comment character
    bool settled_ = false;  // no state changes on other text until the next special byte
    bool after_cr_ = false;
    size_t records_ = 0;
};

}  // namespace varnoth::embedded
