/*
 * Turns the two column sketches into byte blobs and back, with Writer appending fields and Reader
 * consuming them from a moving position. Nothing in a blob names its fields, so a decode function
 * must read in exactly the order its encode function wrote. Reader throws at the first field that
 * does not fit, and finish rejects whatever is left after the last one.
 */
#include "zolan_index/sketch/sketch_codec.hpp"

#include "common/error.hpp"
#include "common/unicode_text.hpp"

#include <algorithm>
#include <string>

namespace varnoth::zolan_index::sketch {

namespace {

// Collects the blob in memory; take moves the buffer out, so it belongs after the last field.
class Writer {
public:
    void u8(std::uint8_t v) { out_.push_back(v); }
    void u32(std::uint32_t v) { fixed(v, 4); }
    void u64(std::uint64_t v) { fixed(v, 8); }
    void bytes(std::string_view b) {
        u64(b.size());
        out_.insert(out_.end(), b.begin(), b.end());
    }
    void optional_text(const std::optional<std::string>& t) {
        u8(t ? 1 : 0);
        if (t) bytes(*t);
    }
    Blob take() { return std::move(out_); }

private:
    void fixed(std::uint64_t v, int width) {
        // The lowest byte goes first whatever the machine's own order: 0x0102 at width 4 becomes
        // 02 01 00 00.
        for (int i = 0; i < width; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    Blob out_;
};

// Holds a view of the blob, which must outlive the reader; the strings it returns are copies. pos_
// never passes the end of the input, and the subtractions in count and need depend on that.
class Reader {
public:
    explicit Reader(std::string_view in) : in_(in) {}

    std::uint8_t u8() { return static_cast<std::uint8_t>(fixed(1)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(fixed(4)); }
    std::uint64_t u64() { return fixed(8); }
    std::string bytes() {
        const std::uint64_t n = u64();
        need(n);
        std::string out(in_.substr(pos_, n));
        pos_ += n;
        return out;
    }
    std::string text(const char* what) {
        std::string t = bytes();
        if (!text::is_valid_utf8(t)) throw Error(std::string(what) + " is not valid UTF-8");
        return t;
    }
    std::optional<std::string> optional_text(const char* what) {
        const std::uint8_t flag = u8();
        // Other tags are refused rather than taken as present, so damaged bytes can stop here
        // instead of being read as a text length.
        if (flag > 1) throw Error("invalid option tag " + std::to_string(flag));
        if (!flag) return std::nullopt;
        return text(what);
    }
    // A list length whose elements take at least `min_size` bytes each must fit what is left.
    std::uint64_t count(std::uint64_t min_size) {
        const std::uint64_t n = u64();
        // Dividing avoids the overflow that n * min_size could have. With 10 bytes left and
        // elements of 4, 10 / 4 is 2, so a count of 3 fails before any loop runs on it.
        if (min_size && n > (in_.size() - pos_) / min_size) throw Error("unexpected end of blob");
        return n;
    }
    void expect(std::uint64_t got, std::uint64_t want, const char* what) {
        if (got != want) throw Error(std::string(what) + " must be " + std::to_string(want) + ", got " + std::to_string(got));
    }
    void finish() const {
        if (pos_ != in_.size()) throw Error(std::to_string(in_.size() - pos_) + " trailing bytes");
    }

private:
    void need(std::uint64_t n) const {
        // Compared with what is left because pos_ + n could wrap for a huge stored length.
        if (n > in_.size() - pos_) throw Error("unexpected end of blob");
    }
    std::uint64_t fixed(int width) {
        need(width);
        std::uint64_t v = 0;
        // The inner cast drops the sign of char; without it a byte of 0x80 or more could fill the
        // higher bytes with ones.
        for (int i = 0; i < width; ++i) v |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(in_[pos_ + i])) << (8 * i);
        pos_ += width;
        return v;
    }
    std::string_view in_;
    std::size_t pos_ = 0;
};

void write_hll(Writer& w, const Hll& hll) {
    w.u8(kPrecision);
    w.u64(kRegisterCount);
    w.u64(kSparseSlotCount);
    w.u64(kSparseLimit);
    w.u64(hll.pending.size());
    for (std::uint32_t code : hll.pending) w.u32(code);
    w.u64(hll.sparse.code_count);
    w.u32(hll.sparse.last_code);
    w.bytes(hll.sparse.delta_bytes);
    w.u8(hll.registers ? 1 : 0);
    if (hll.registers) {
        w.u64(hll.registers->words.size());
        for (std::uint32_t word : hll.registers->words) w.u32(word);
        w.u64(hll.registers->register_count);
        w.u64(hll.registers->zero_count);
    }
}

Registers read_registers(Reader& r) {
    Registers regs;
    r.expect(r.count(4), kRegisterWords, "register word count");
    for (auto& word : regs.words) {
        word = r.u32();
        // Five 6-bit registers take bits 0 to 29, so bits 30 and 31 belong to none of them.
        if (word >> 30) throw Error("register word has its top bits set");
    }
    r.expect(r.u64(), kRegisterCount, "register count");
    regs.zero_count = r.u64();
    std::uint64_t zeros = 0;
    // Counted afresh, because the stored zero count is accepted only when it agrees with the
    // registers themselves.
    for (std::uint32_t j = 0; j < kRegisterCount; ++j) zeros += regs.get(j) == 0;
    r.expect(regs.zero_count, zeros, "zero count");
    return regs;
}

Hll read_hll(Reader& r) {
    Hll hll;
    r.expect(r.u8(), kPrecision, "precision");
    r.expect(r.u64(), kRegisterCount, "register count");
    r.expect(r.u64(), kSparseSlotCount, "sparse slot count");
    r.expect(r.u64(), kSparseLimit, "sparse limit");
    const std::uint64_t pending = r.count(4);
    for (std::uint64_t i = 0; i < pending; ++i) hll.pending.push_back(r.u32());
    // The order in the blob is not relied on: 7, 3, 7 sorts to 3, 7, 7, which restores the
    // ascending rule and brings the repeat together for adjacent_find.
    std::sort(hll.pending.begin(), hll.pending.end());
    if (std::adjacent_find(hll.pending.begin(), hll.pending.end()) != hll.pending.end())
        throw Error("pending codes repeat");
    hll.sparse.code_count = r.u64();
    hll.sparse.last_code = r.u32();
    hll.sparse.delta_bytes = r.bytes();
    // Decoded only as a check; the counter keeps the compact delta form.
    if (!hll.sparse.codes()) throw Error("sparse list does not decode");
    const std::uint8_t flag = r.u8();
    if (flag > 1) throw Error("invalid option tag " + std::to_string(flag));
    if (flag) {
        hll.registers = read_registers(r);
        if (!hll.pending.empty() || hll.sparse.code_count != 0) throw Error("dense counter with sparse codes");
    }
    return hll;
}

}  // namespace

Blob encode(const ColumnSketch& sketch) {
    Writer w;
    w.bytes(sketch.column);
    w.optional_text(sketch.data_type);
    write_hll(w, sketch.hll);
    w.u64(sketch.null_count);
    w.u64(sketch.total_count);
    return w.take();
}

Blob encode(const ColumnFreq& freq) {
    Writer w;
    w.bytes(freq.column);
    w.optional_text(freq.data_type);
    w.u64(freq.cms.counters.size());
    for (std::uint32_t c : freq.cms.counters) w.u32(c);
    w.u64(freq.heavy_hitters.size());
    for (const auto& [preview, count] : freq.heavy_hitters) {
        w.bytes(preview);
        w.u64(count);
    }
    w.u64(freq.top_k_capacity);
    w.u64(freq.total_count);
    w.u64(freq.null_count);
    return w.take();
}

ColumnSketch decode_column_sketch(std::string_view blob) {
    Reader r(blob);
    ColumnSketch sketch;
    sketch.column = r.text("column");
    sketch.data_type = r.optional_text("data type");
    sketch.hll = read_hll(r);
    sketch.null_count = r.u64();
    sketch.total_count = r.u64();
    r.finish();
    return sketch;
}

ColumnFreq decode_column_freq(std::string_view blob) {
    Reader r(blob);
    ColumnFreq freq;
    freq.column = r.text("column");
    freq.data_type = r.optional_text("data type");
    r.expect(r.count(4), kCountMinDepth * kCountMinWidth, "counter count");
    for (auto& c : freq.cms.counters) c = r.u32();
    // The smallest entry is 16 bytes: an 8-byte length for an empty preview and an 8-byte count.
    const std::uint64_t entries = r.count(16);
    for (std::uint64_t i = 0; i < entries; ++i) {
        // Read in its own statement because the arguments of one call have no fixed evaluation
        // order, and the text must leave the blob before its count.
        std::string preview = r.text("value preview");
        freq.heavy_hitters.emplace_back(std::move(preview), r.u64());
    }
    freq.top_k_capacity = r.u64();
    freq.total_count = r.u64();
    freq.null_count = r.u64();
    r.finish();
    return freq;
}

}  // namespace varnoth::zolan_index::sketch
