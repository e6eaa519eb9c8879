// The row cap and the byte cap on an answer, and the one rule that cuts it: rows are kept in
// order while fewer than the row cap are kept and the compact JSON texts of the kept rows add up
// to at most the byte cap. The row cap is checked first, so the row after the last allowed one is
// never measured. Engines that read their answer in pieces stop reading where the rule cuts; the
// rest cut a whole answer with apply_result_caps, at the same row and with the same reason.
#pragma once
#include "query_engine/records.hpp"
#include "query_engine/result_text.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace varnoth {

struct ResultCaps {
    uint64_t row_cap = 10000;
    uint64_t byte_cap = 5242880;
};

// The rows to read for the caps: one past the row cap tells them that rows were cut.
inline uint64_t rows_to_read(const ResultCaps& caps) {
    return caps.row_cap == UINT64_MAX ? caps.row_cap : caps.row_cap + 1;
}

template <class Rows>
struct Capped {
    Rows result;
    bool truncated = false;
    std::optional<std::string> truncation_reason;
};

// Counts the rows kept against the caps, row by row.
class CapCounter {
public:
    explicit CapCounter(const ResultCaps& caps) : caps_(caps) {}

    bool rows_full() const { return kept_ >= caps_.row_cap; }
    // The bytes the byte cap leaves for the next row.
    uint64_t bytes_left() const { return caps_.byte_cap - total_; }
    // Keeps the next row, whose text is `size` bytes, unless it would pass the byte cap; then the
    // cut is made there and false returned.
    bool keep(uint64_t size);
    // A row past the kept ones exists (it was not kept: the row cap, or a cut).
    void more_rows() { truncated_ = true; }
    // Stops at the next row because its text cannot fit in what is left.
    void cut_at_bytes() { byte_cap_hit_ = truncated_ = true; }
    // Keeps rows known to fit without their sizes; only for the last rows kept, when nothing is
    // cut after them (a cut shows the total).
    void keep_fitting(uint64_t rows) { kept_ += rows; }

    uint64_t kept() const { return kept_; }
    bool cut() const { return byte_cap_hit_; }

    // The kept rows with the flag and the reason of this cut.
    template <class Rows>
    Capped<Rows> finish(Rows rows) const {
        return {std::move(rows), truncated_, truncated_ ? std::optional<std::string>(reason()) : std::nullopt};
    }

private:
    std::string reason() const;

    ResultCaps caps_;
    uint64_t kept_ = 0;
    uint64_t total_ = 0;
    bool byte_cap_hit_ = false;
    bool truncated_ = false;
};

// A whole answer cut by the caps; its row_count becomes the number of kept rows.
Capped<QueryResult> apply_result_caps(QueryResult result, const ResultCaps& caps);
// The same on rows already written as text.
Capped<ResultText> apply_result_caps(ResultText result, const ResultCaps& caps);

}  // namespace varnoth
