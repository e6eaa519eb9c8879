/*
 * Estimates the number of distinct values from 64-bit hashes. An Hll starts sparse: insert_hash
 * collects sorted codes in pending, merge folds them into a delta-coded SparseList, and to_dense
 * switches to registers once that list outgrows kSparseLimit. From then on hashes go straight to
 * the registers. estimate picks its formula by form and fill.
 */
#include "zolan_index/sketch/hll.hpp"

#include "zolan_index/sketch/hll_bias_table.hpp"
#include "zolan_index/sketch/xxh64.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
#include <limits>

namespace varnoth::zolan_index::sketch {

namespace {

constexpr double kLinearCountingThreshold = 11500.0;  // published for precision 14

// Low seven bits first, with the top bit set on all but the last byte: 300 becomes AC 02. Zero
// still takes one byte.
void append_leb128(std::string& out, std::uint32_t value) {
    do {
        std::uint8_t byte = value & 0x7F;
        value >>= 7;
        if (value) byte |= 0x80;
        out.push_back(static_cast<char>(byte));
    } while (value);
}

}  // namespace

// Needs strictly ascending codes, since differences are unsigned and codes() refuses a repeat.
// Codes 10 and 310 are stored as 10 and 300, in bytes 0A AC 02.
SparseList SparseList::from_codes(const std::vector<std::uint32_t>& ascending) {
    SparseList list;
    list.code_count = ascending.size();
    std::uint32_t previous = 0;
    for (std::uint32_t code : ascending) {
        append_leb128(list.delta_bytes, code - previous);
        previous = code;
    }
    list.last_code = previous;
    return list;
}

std::optional<std::vector<std::uint32_t>> SparseList::codes() const {
    std::vector<std::uint32_t> out;
    std::uint64_t previous = 0;
    std::uint64_t delta = 0;
    int shift = 0;
    for (char c : delta_bytes) {
        const auto byte = static_cast<std::uint8_t>(c);
        // Five bytes, with shifts 0 to 28, are enough for 32 bits; a sixth is refused.
        if (shift > 28) return std::nullopt;
        delta |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        shift += 7;
        if (byte & 0x80) continue;
        const std::uint64_t code = previous + delta;
        // A zero delta is valid only for the first code, which may itself be 0.
        if (code > std::numeric_limits<std::uint32_t>::max() || (!out.empty() && delta == 0)) return std::nullopt;
        out.push_back(static_cast<std::uint32_t>(code));
        previous = code;
        delta = 0;
        shift = 0;
    }
    if (shift != 0 || out.size() != code_count || previous != last_code) return std::nullopt;
    return out;
}

// Five 6-bit registers share a 32-bit word: register 7 is in word 1 at bit 12.
unsigned Registers::get(std::uint32_t j) const { return (words[j / 5] >> (6 * (j % 5))) & 63u; }

void Registers::raise(std::uint32_t j, unsigned rho) {
    const unsigned current = get(j);
    if (rho <= current) return;
    if (current == 0) --zero_count;
    const unsigned shift = 6 * (j % 5);
    words[j / 5] = (words[j / 5] & ~(63u << shift)) | (rho << shift);
}

void Hll::insert(std::string_view value) { insert_hash(hll_hash(value)); }

void Hll::insert_hash(std::uint64_t h) {
    if (registers) {
        const auto j = static_cast<std::uint32_t>(h >> 50);
        // The added bit stops the zero count at 50, so rho is at most 51 and fits six bits.
        const unsigned rho = std::countl_zero((h << 14) | (std::uint64_t{1} << 13)) + 1;
        registers->raise(j, rho);
        return;
    }
    const auto idx = static_cast<std::uint32_t>(h >> 39);
    std::uint32_t code;
    // The top 25 hash bits form idx. If its low 11 bits are not all zero, they alone determine the
    // dense rho; otherwise rho of the remaining 39 bits is stored too, and the lowest code bit
    // marks this form.
    if ((idx & 0x7FF) != 0) {
        code = idx << 1;
    } else {
        const unsigned rho = std::countl_zero((h << 25) | (std::uint64_t{1} << 24)) + 1;
        code = (idx << 7) | (rho << 1) | 1u;
    }
    const auto at = std::lower_bound(pending.begin(), pending.end(), code);
    if (at == pending.end() || *at != code) pending.insert(at, code);
    if (pending.size() * 100 > kSparseLimit) merge();
}

void Hll::merge() {
    std::vector<std::uint32_t> merged;
    const std::vector<std::uint32_t> listed = sparse.codes().value_or(std::vector<std::uint32_t>{});
    merged.reserve(listed.size() + pending.size());
    std::set_union(listed.begin(), listed.end(), pending.begin(), pending.end(), std::back_inserter(merged));
    pending.clear();
    sparse = SparseList::from_codes(merged);
    if (sparse.delta_bytes.size() > kSparseLimit) to_dense(merged);
}

void Hll::to_dense(const std::vector<std::uint32_t>& codes) {
    registers.emplace();
    for (std::uint32_t code : codes) {
        if (code & 1u) {
            // Adds the 11 zero bits that the flagged form implies, giving the same register and
            // rho as a direct dense insert.
            registers->raise(code >> 18, ((code >> 1) & 63u) + 11);
        } else {
            registers->raise(static_cast<std::uint32_t>(code << 6) >> 18,
                             std::countl_zero(static_cast<std::uint32_t>(code << 20)) + 1);
        }
    }
    sparse = SparseList{};
}

std::uint64_t Hll::estimate() const {
    // Works on a copy because merge changes the object; merging may also make the copy dense,
    // hence the second check.
    Hll copy = *this;
    if (!copy.registers) copy.merge();
    if (!copy.registers) {
        const double slots = static_cast<double>(kSparseSlotCount);
        const double c = static_cast<double>(copy.sparse.code_count);
        return clamp_to_u64(slots * std::log(slots / (slots - c)));
    }
    const Registers& regs = *copy.registers;
    const double m = static_cast<double>(kRegisterCount);
    if (regs.zero_count > 0) {
        // With 16384 registers, half of them zero, this gives 16384 * ln 2, or 11356, which is
        // under the threshold.
        const double linear = m * std::log(m / static_cast<double>(regs.zero_count));
        if (linear <= kLinearCountingThreshold) return clamp_to_u64(linear);
    }
    double sum = 0.0;
    for (std::uint32_t j = 0; j < kRegisterCount; ++j) sum += std::ldexp(1.0, -static_cast<int>(regs.get(j)));
    const double alpha = 0.7213 / (1.0 + 1.079 / m);
    const double raw = alpha * m * m / sum;
    if (raw <= 5.0 * m) return clamp_to_u64(raw - interpolated_bias(raw));
    return clamp_to_u64(raw);
}

std::uint64_t clamp_to_u64(double estimate) {
    // Written as a negation so that NaN also gives 0. Fractions are cut off: 2.9 becomes 2.
    if (!(estimate > 0.0)) return 0;
    if (estimate >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(estimate);
}

double interpolated_bias(double raw) {
    if (raw <= kRawEstimates.front()) return kBiases.front();
    if (raw >= kRawEstimates.back()) return kBiases.back();
    // raw lies strictly inside the table here, so both neighbours exist. Between points 100 and
    // 200 with biases 10 and 6, a raw of 125 gives 10 - 1 = 9.
    const auto upper = std::upper_bound(kRawEstimates.begin(), kRawEstimates.end(), raw);
    const std::size_t i = static_cast<std::size_t>(upper - kRawEstimates.begin()) - 1;
    return kBiases[i] + (raw - kRawEstimates[i]) * (kBiases[i + 1] - kBiases[i]) / (kRawEstimates[i + 1] - kRawEstimates[i]);
}

}  // namespace varnoth::zolan_index::sketch
