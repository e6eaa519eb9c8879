/*
 * Counts the widest record for several candidate delimiters in one pass, keeping two tallies for
 * each: one that honours double quotes and one blind to them. State lives in members, so a text
 * may arrive in pieces cut anywhere. Bytes that are neither delimiter, quote nor line break take a
 * short path, and widest() picks the tally to report from what has been read so far.
 */
#include "query_engine/embedded/csv_width.hpp"

#include <algorithm>

namespace varnoth::embedded {

CsvWidths::CsvWidths(std::vector<char> delimiters, bool quoted, std::optional<char> comment)
    : quoted_(quoted), comment_(comment), line_fresh_(comment.has_value()) {
    for (char d : delimiters) {
        counts_.push_back(Count{d});
        // The cast keeps a byte above 127 from becoming a negative index where char is signed.
        special_[static_cast<unsigned char>(d)] = true;
    }
    for (char c : {'"', '\n', '\r'}) special_[static_cast<unsigned char>(c)] = true;
}

void CsvWidths::end_record(Count& c) const {
    c.widest = std::max(c.widest, c.fields);
    c.fields = 1;
    c.state = State::FieldStart;
}

void CsvWidths::read(std::string_view piece) {
    for (const char ch : piece) {
        // line_fresh_ is true only when a comment character was given, so comment_ can be
        // dereferenced below.
        if (line_fresh_ && ch != ' ' && ch != '\t' && ch != '\r' && ch != '\n') {
            line_fresh_ = false;
            in_comment_ = ch == *comment_;
        }
        if (!special_[static_cast<unsigned char>(ch)]) {
            // Other text changes a state only as the first byte after a delimiter, quote or line break.
            after_cr_ = false;
            if (settled_) continue;
            settled_ = true;
            if (!quoted_) continue;
            for (Count& c : counts_) {
                if (c.state == State::QuoteInQuoted) c.unsound = true;
                if (c.state != State::Quoted) c.state = State::Unquoted;
            }
            continue;
        }
        settled_ = false;
        // after_cr_ outlives the call, so a \r\n split between two pieces still ends one record.
        if (ch == '\n' && after_cr_) {  // the second half of \r\n
            after_cr_ = false;
            continue;
        }
        after_cr_ = ch == '\r';
        const bool line_break = ch == '\n' || ch == '\r';
        if (line_break) {
            if (!comment_) {
                ++records_;
            } else {
                if (!line_fresh_ && !in_comment_) ++records_;
                line_fresh_ = true;
                in_comment_ = false;
            }
        }
        for (Count& c : counts_) {
            if (line_break) {
                // The blind tally ends its record at every line break, even one inside quotes.
                c.blind_widest = std::max(c.blind_widest, c.blind_fields);
                c.blind_fields = 1;
            } else if (ch == c.delimiter) {
                ++c.blind_fields;
            }
            if (!quoted_) continue;
            switch (c.state) {
                case State::Quoted:
                    if (ch == '"') c.state = State::QuoteInQuoted;
                    break;
                case State::QuoteInQuoted:
                case State::FieldStart:
                case State::Unquoted:
                    if (ch == '"' && c.state != State::Unquoted) {
                        c.state = State::Quoted;  // opens a field, or is "" inside one
                    } else if (ch == '"') {
                        c.unsound = true;  // inside a field that did not open with one
                    } else if (ch == c.delimiter) {
                        ++c.fields;
                        c.state = State::FieldStart;
                    } else if (line_break) {
                        end_record(c);
                    } else {
                        // Here ch is another candidate's delimiter, which is plain text for this
                        // one, such as ';' while counting ','.
                        if (c.state == State::QuoteInQuoted) c.unsound = true;
                        c.state = State::Unquoted;
                    }
                    break;
            }
        }
    }
}

size_t CsvWidths::widest(char delimiter) const {
    for (const Count& c : counts_) {
        if (c.delimiter != delimiter) continue;
        const size_t blind = std::max(c.blind_widest, c.blind_fields);
        // For "a,b",c the quoted tally gives 2 fields and the blind one 3; the 3 is returned only
        // if quotes are off, unsound or still open.
        if (!quoted_ || c.unsound || c.state == State::Quoted) return blind;
        // Including c.fields counts a last record that has no line break.
        return std::max(c.widest, c.fields);
    }
    return 0;
}

}  // namespace varnoth::embedded
