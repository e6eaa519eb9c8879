#include "query_engine/result_caps.hpp"

#include <algorithm>

namespace varnoth {

bool CapCounter::keep(uint64_t size) {
    // The sum saturates rather than wraps; a total equal to the cap is allowed.
    if (size > caps_.byte_cap - total_) {
        cut_at_bytes();
        return false;
    }
    total_ += size;
    ++kept_;
    return true;
}

std::string CapCounter::reason() const {
    if (byte_cap_hit_)
        return "Result truncated at " + std::to_string(total_) + " bytes (cap " + std::to_string(caps_.byte_cap) +
               " bytes).";
    return "Result truncated to " + std::to_string(kept_) + " rows (cap " + std::to_string(caps_.row_cap) + " rows).";
}

namespace {

// Cuts `rows` rows, the size of row i given by `size_of(i)`.
template <class SizeOf>
CapCounter cut_rows(size_t rows, const ResultCaps& caps, SizeOf&& size_of) {
    CapCounter counter(caps);
    for (size_t i = 0; i < rows; ++i) {
        if (counter.rows_full()) {
            counter.more_rows();
            break;
        }
        if (!counter.keep(size_of(i))) break;
    }
    return counter;
}

}  // namespace

Capped<QueryResult> apply_result_caps(QueryResult result, const ResultCaps& caps) {
    const size_t within_row_cap = static_cast<size_t>(std::min<uint64_t>(result.rows.size(), caps.row_cap));
    // Most results are far below the byte cap: a bound on their size settles it without writing them.
    uint64_t bound = 0;
    for (size_t i = 0; i < within_row_cap && bound <= caps.byte_cap; ++i) bound += row_json_size_bound(result.rows[i]);
    std::string buffer;
    const CapCounter counter = cut_rows(result.rows.size(), caps, [&](size_t i) -> uint64_t {
        if (bound <= caps.byte_cap) return 0;  // no byte cut, so no total is shown
        buffer.clear();
        write_row_json(buffer, result.rows[i]);
        return buffer.size();
    });
    result.rows.resize(counter.kept());
    result.row_count = counter.kept();
    return counter.finish(std::move(result));
}

Capped<ResultText> apply_result_caps(ResultText result, const ResultCaps& caps) {
    const CapCounter counter = cut_rows(result.row_count(), caps, [&](size_t i) -> uint64_t { return result.row_size(i); });
    result.keep_first_rows(counter.kept());
    return counter.finish(std::move(result));
}

}  // namespace varnoth
