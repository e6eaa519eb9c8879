#include "query_engine/embedded/value_conversion.hpp"

#include "common/spare_threads.hpp"
#include "query_engine/embedded/duckdb_handles.hpp"
#include "query_engine/embedded/type_names.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

// Speed: a result can hold millions of cells, so everything that depends only on a column's type
// (its cell function, decimal scale, timestamp unit, enum labels, nested child types) is worked
// out once per result, child vectors are looked up once per chunk, and scalar texts are built in
// a stack buffer, leaving one allocation per text cell (nlohmann keeps strings on the heap). The
// text form writes each cell straight into one string instead.

namespace varnoth::embedded {
namespace {

using int128 = __int128;
using uint128 = unsigned __int128;

// ---- text forms -------------------------------------------------------------------------------

uint128 magnitude(int128 v) { return v < 0 ? static_cast<uint128>(-(v + 1)) + 1 : static_cast<uint128>(v); }

// The text of one scalar, built in place. The longest (an interval with every part at its
// extreme) is well under the buffer's size.
class Text {
public:
    Text& put(char c) {
        buf_[size_++] = c;
        return *this;
    }
    Text& put(std::string_view s) {
        std::memcpy(buf_ + size_, s.data(), s.size());
        size_ += s.size();
        return *this;
    }
    // Decimal digits, zero-padded to at least `width`.
    Text& digits(uint128 v, int width = 1) {
        if (v < 100 && width <= 2) {  // the fields of dates and clocks
            const auto small = static_cast<unsigned>(v);
            if (small >= 10 || width == 2) buf_[size_++] = static_cast<char>('0' + small / 10);
            buf_[size_++] = static_cast<char>('0' + small % 10);
            return *this;
        }
        char tmp[40];
        int n = 0;
        // 128-bit division is a library call: only the digits above 64 bits pay for it.
        while (v > std::numeric_limits<uint64_t>::max()) {
            tmp[n++] = static_cast<char>('0' + static_cast<int>(v % 10));
            v /= 10;
        }
        uint64_t low = static_cast<uint64_t>(v);
        do {
            tmp[n++] = static_cast<char>('0' + static_cast<int>(low % 10));
            low /= 10;
        } while (low);
        while (n < width) tmp[n++] = '0';
        while (n) buf_[size_++] = tmp[--n];
        return *this;
    }
    // Exactly two digits, for v under 100.
    Text& two_digits(unsigned v) {
        static constexpr char kPairs[] =
            "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
            "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
            "8081828384858687888990919293949596979899";
        std::memcpy(buf_ + size_, kPairs + 2 * v, 2);
        size_ += 2;
        return *this;
    }
    Text& number(int128 v) {
        if (v < 0) put('-');
        return digits(magnitude(v));
    }
    // Lower-case hexadecimal, exactly `width` digits.
    Text& hex(uint64_t v, int width) {
        for (int i = width - 1; i >= 0; --i) buf_[size_++] = "0123456789abcdef"[(v >> (4 * i)) & 15];
        return *this;
    }
    void drop_trailing(char c) {
        while (size_ && buf_[size_ - 1] == c) --size_;
    }
    std::string_view view() const { return {buf_, size_}; }
    // The whole buffer, readable past the text: a copy of a fixed size needs no library call.
    static constexpr size_t kCapacity = 128;
    const char* data() const { return buf_; }

private:
    char buf_[kCapacity];
    size_t size_ = 0;
};

void put_decimal(Text& out, int128 unscaled, int scale) {
    char tmp[48];  // digits, least significant first
    int n = 0;
    uint128 v = magnitude(unscaled);
    while (v > std::numeric_limits<uint64_t>::max()) {
        tmp[n++] = static_cast<char>('0' + static_cast<int>(v % 10));
        v /= 10;
    }
    uint64_t low = static_cast<uint64_t>(v);
    do {
        tmp[n++] = static_cast<char>('0' + static_cast<int>(low % 10));
        low /= 10;
    } while (low);
    if (scale > 0)
        while (n <= scale) tmp[n++] = '0';  // at least one digit before the point
    if (unscaled < 0) out.put('-');
    for (int i = n - 1; i >= 0; --i) {
        if (scale > 0 && i == scale - 1) out.put('.');
        out.put(tmp[i]);
    }
}

// Civil date from days since 1970-01-01 (proleptic Gregorian).
struct Civil {
    int64_t year;
    unsigned month, day;
};
Civil civil_from_days(int64_t z) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {y + (m <= 2), m, d};
}

// "YYYY-MM-DD"; years before 1 CE are written with a minus sign (ISO 8601 astronomical years).
void put_date(Text& out, int64_t days) {
    Civil c = civil_from_days(days);
    if (c.year < 0) out.put('-');
    out.digits(static_cast<uint64_t>(c.year < 0 ? -c.year : c.year), 4).put('-');
    out.two_digits(c.month).put('-').two_digits(c.day);
}

// "HH:MM:SS" plus a fraction without trailing zeros; `fraction` has `width` digits.
void put_clock(Text& out, int64_t seconds_of_day, int64_t fraction, int width) {
    const auto seconds = static_cast<uint64_t>(seconds_of_day);  // under a day
    out.digits(seconds / 3600, 2).put(':').two_digits(static_cast<unsigned>(seconds / 60 % 60)).put(':');
    out.two_digits(static_cast<unsigned>(seconds % 60));
    if (fraction) {
        out.put('.').digits(fraction, width);
        out.drop_trailing('0');
    }
}

void put_offset(Text& out, int32_t offset_seconds) {
    int32_t a = offset_seconds < 0 ? -offset_seconds : offset_seconds;
    out.put(offset_seconds < 0 ? '-' : '+').digits(a / 3600, 2).put(':').digits(a / 60 % 60, 2);
}

void put_interval(Text& out, const duckdb_interval& v) {
    out.put('P');
    bool any = false;
    auto part = [&](int64_t n, char unit) {
        if (!n) return;
        out.number(n).put(unit);
        any = true;
    };
    part(v.months / 12, 'Y');
    part(v.months % 12, 'M');
    part(v.days, 'D');
    if (v.micros) {
        out.put('T');
        int64_t micros = v.micros;
        part(micros / 3600000000LL, 'H');
        micros %= 3600000000LL;
        part(micros / 60000000LL, 'M');
        micros %= 60000000LL;
        if (micros) {
            put_decimal(out, micros, 6);
            out.drop_trailing('0');
            out.drop_trailing('.');
            out.put('S');
        }
        any = true;
    }
    if (!any) out.put("T0S");
}

std::string blob_text(std::string_view bytes) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        auto c = static_cast<unsigned char>(ch);
        if (c >= 32 && c < 127 && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// DuckDB's BIT layout: one byte holding the count of padding bits, then the bits, first bit in
// the highest position of the first byte after the padding.
std::string bit_text(std::string_view bytes) {
    if (bytes.empty()) return "";
    int padding = static_cast<unsigned char>(bytes[0]);
    std::string out;
    out.reserve((bytes.size() - 1) * 8);
    for (size_t i = 1; i < bytes.size(); ++i)
        for (int b = 7; b >= 0; --b) {
            if (i == 1 && 7 - b < padding) continue;
            out += (static_cast<unsigned char>(bytes[i]) >> b) & 1 ? '1' : '0';
        }
    return out;
}

// ---- columns ----------------------------------------------------------------------------------

// Thrown when what a row holds so far is already past the bytes the caps leave it.
struct PastBudget {};

// Counts, while a row is read under the caps, the fewest bytes its text can take (every string
// at least its own length and quotes, every other cell at least one character, the brackets and
// separators), and stops the reading once that is past `limit`: a nested value is then never
// built far beyond what the caps could keep.
struct NestedGuard {
    explicit NestedGuard(uint64_t l) : limit(l) {}
    void add(uint64_t n) {
        used = n > limit - std::min(used, limit) ? limit + 1 : used + n;
        if (used > limit) throw PastBudget{};
    }
    void release(uint64_t n) { used -= std::min(used, n); }
    uint64_t used = 0;
    uint64_t limit;
};

// Where a scalar cell goes: a value of the result record, or straight into the answer's text.
class CellSink {
public:
    virtual ~CellSink() = default;
    virtual void null() = 0;
    virtual void number(const Json& value) = 0;  // a boolean or a number: no allocation
    virtual void text(std::string_view value) = 0;
    NestedGuard* guard = nullptr;  // set while a row is read under the caps
};

struct Column;
class RowText;
using CellFn = void (*)(const Column&, idx_t, CellSink&);
using TextCellFn = void (*)(const Column&, idx_t, RowText&);
using NestedFn = Json (*)(const Column&, idx_t, NestedGuard*);

// What reading a column's cells needs to know about its type, worked out once per result.
struct ColumnType {
    LogicalType type;
    duckdb_type id;
    CellFn cell = nullptr;                 // the cell as the result holds it
    TextCellFn text_cell = nullptr;        // the cell written as answer text
    NestedFn nested = nullptr;             // LIST, ARRAY, STRUCT, MAP, UNION: the value nested
    int scale = 0;                         // DECIMAL
    int64_t per_second = 0;                // TIMESTAMP family
    int enum_bytes = 0;                    // ENUM: the width of its codes
    uint64_t fixed_most = 0;               // the most bytes a cell's text takes, when fixed
    idx_t array_size = 0;                  // ARRAY
    std::vector<std::string> names;        // ENUM labels, STRUCT field names, or the unsupported text
    std::vector<ColumnType> children;      // LIST/ARRAY element, STRUCT fields, MAP key and value,
                                           // UNION members

    explicit ColumnType(duckdb_logical_type owned);
};

// One vector of a chunk, bound to its type, with its nested children's vectors.
struct Column {
    const ColumnType* type;
    const void* data;  // for a UNION: its tags
    const uint64_t* validity;
    std::vector<Column> children;

    Column(const ColumnType& t, duckdb_vector v);
    bool valid(idx_t row) const { return !validity || (validity[row / 64] >> (row % 64)) & 1; }
    // The cell's natural JSON: nested values stay nested. Under a guard, its least size counted.
    Json at(idx_t row, NestedGuard* guard = nullptr) const;
    template <class T>
    T value(idx_t row) const {
        return static_cast<const T*>(data)[row];
    }
};

class ValueSink final : public CellSink {
public:
    void null() override { value = nullptr; }
    void number(const Json& v) override { value = v; }
    void text(std::string_view v) override { value = std::string(v); }
    Json value;
};

class TextSink final : public CellSink {
public:
    explicit TextSink(std::string& out) : out_(out), writer_(out) {}
    void null() override { out_ += "null"; }
    void number(const Json& v) override { writer_.write(v); }
    void text(std::string_view v) override { writer_.write_text(v); }

private:
    std::string& out_;
    CellTextWriter writer_;
};

// The rows' answer text, written through a pointer into a string that grows in large steps: a
// cell asks for the room it may need, writes, and moves the end past what it wrote. Cells of the
// rarer types are written by the record's cell writer into a scratch text and copied.
class RowText {
public:
    explicit RowText(std::string& out) : out_(out), sink_(scratch_) {}

    char* room(size_t n) {
        if (end_ + n > out_.size()) [[unlikely]] grow(n);
        return out_.data() + end_;
    }
    void advance_to(const char* p) { end_ = static_cast<size_t>(p - out_.data()); }
    void put(char c) { *room(1) = c; ++end_; }
    void put(std::string_view s) {
        std::memcpy(room(s.size()), s.data(), s.size());
        end_ += s.size();
    }
    // Text known to need no escaping, in quotes.
    void quoted(std::string_view s) {
        char* p = room(s.size() + 2);
        *p = '"';
        std::memcpy(p + 1, s.data(), s.size());
        p[s.size() + 1] = '"';
        end_ += s.size() + 2;
    }
    void generic(const Column& col, idx_t row);
    size_t size() const { return end_; }
    // Drops what was written past `end`.
    void cut_back(size_t end) { end_ = end; }
    void guard_with(NestedGuard* guard) { sink_.guard = guard; }
    // Sizes the text once for `rows` rows like those written so far (`written` of them), instead
    // of growing it step by step through copies of everything before; never past `most` bytes.
    void expect_rows(uint64_t rows, uint64_t written, uint64_t most = UINT64_MAX) {
        if (written == 0 || rows <= written) return;
        const uint64_t bytes = std::min(end_ / written * rows + end_ / 8 + 4096, most);
        if (bytes > out_.size()) out_.resize(bytes);
    }
    void finish() {
        out_.resize(end_);
        if (out_.capacity() > 2 * end_ + 65536) out_.shrink_to_fit();  // fewer rows came than expected
    }

private:
    void grow(size_t n) { out_.resize(std::max(out_.size() * 2, end_ + n + 4096)); }

    std::string& out_;
    size_t end_ = 0;
    std::string scratch_;
    TextSink sink_;
};

// Hands each cell to a column visitor, as the record would hold it.
class VisitorSink final : public CellSink {
public:
    explicit VisitorSink(ColumnVisitor& visitor) : visitor_(visitor) {}
    void null() override { visitor_.null(); }
    void number(const Json& v) override { visitor_.value(v); }
    void text(std::string_view v) override { visitor_.text(v); }

private:
    ColumnVisitor& visitor_;
};

uint64_t least_bytes(const Column& col, idx_t row);

Json Column::at(idx_t row, NestedGuard* guard) const {
    if (!valid(row)) {
        if (guard) guard->add(4);
        return nullptr;
    }
    if (type->nested) return type->nested(*this, row, guard);
    if (guard) guard->add(least_bytes(*this, row));
    ValueSink sink;
    type->cell(*this, row, sink);
    return std::move(sink.value);
}

// The date's text, worked out again only when the day changes: rows near each other mostly share
// their day. The last few days are kept per thread, since a result's chunks may be written on
// several threads, and two date columns then seldom take each other's place.
std::string_view date_text(int64_t days) {
    struct LastDate {
        int64_t days = std::numeric_limits<int64_t>::min();
        char text[24];
        size_t size = 0;
    };
    thread_local LastDate kept[4];
    LastDate& last = kept[static_cast<uint64_t>(days) % 4];
    if (last.days != days) {
        Text t;
        put_date(t, days);
        std::memcpy(last.text, t.view().data(), t.view().size());
        last.size = t.view().size();
        last.days = days;
    }
    return {last.text, last.size};
}

// A finite timestamp counted in units of 1/PerSecond s. The unit is a constant here, so the
// divisions below are multiplications: a division by a run-time unit was most of a cell's cost.
template <int64_t PerSecond>
void put_timestamp_in(Text& out, const ColumnType& type, int64_t count) {
    constexpr int64_t per_day = PerSecond * 86400;
    constexpr int width = PerSecond == 1 ? 0 : PerSecond == 1000 ? 3 : PerSecond == 1000000 ? 6 : 9;
    int64_t days = count / per_day, rest = count % per_day;
    if (rest < 0) {
        rest += per_day;
        days -= 1;
    }
    out.put(date_text(days)).put('T');
    put_clock(out, rest / PerSecond, rest % PerSecond, width);
    if (type.id == DUCKDB_TYPE_TIMESTAMP_TZ) out.put('Z');
}

// A finite timestamp of a column of the TIMESTAMP family.
void put_timestamp(Text& out, const ColumnType& type, int64_t count) {
    switch (type.per_second) {
        case 1: return put_timestamp_in<1>(out, type, count);
        case 1000: return put_timestamp_in<1000>(out, type, count);
        case 1000000: return put_timestamp_in<1000000>(out, type, count);
        default: return put_timestamp_in<1000000000>(out, type, count);
    }
}

std::string_view string_at(const Column& col, idx_t row) {
    const auto& s = static_cast<const duckdb_string_t*>(col.data)[row];
    uint32_t length = s.value.inlined.length;
    // Strings of up to 12 bytes live inside the value, longer ones behind its pointer.
    return {length <= 12 ? s.value.inlined.inlined : s.value.pointer.ptr, length};
}

// ---- sizes ------------------------------------------------------------------------------------

// The bounds on a cell's text that let the caps decide without writing it. Every byte of a text
// takes one to six characters once escaped ("\u001f"), a byte of a BLOB at most five ("\\x1F").

uint64_t saturated(unsigned __int128 v) { return v > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(v); }

std::string_view enum_name(const Column& col, idx_t row) {
    switch (col.type->enum_bytes) {
        case 1: return col.type->names[col.value<uint8_t>(row)];
        case 2: return col.type->names[col.value<uint16_t>(row)];
        default: return col.type->names[col.value<uint32_t>(row)];
    }
}

// The fewest bytes a valid scalar cell's text takes.
uint64_t least_bytes(const Column& col, idx_t row) {
    switch (col.type->id) {
        case DUCKDB_TYPE_VARCHAR:
        case DUCKDB_TYPE_BLOB: return string_at(col, row).size() + 2;
        case DUCKDB_TYPE_ENUM: return enum_name(col, row).size() + 2;
        default: return col.type->fixed_most || col.type->id == DUCKDB_TYPE_BIT ? 1 : col.type->names[0].size() + 2;
    }
}

// The most bytes a valid scalar cell's text takes.
uint64_t most_scalar_bytes(const Column& col, idx_t row) {
    if (col.type->fixed_most) return col.type->fixed_most;
    const auto times = [](uint64_t n, uint64_t each) { return saturated((unsigned __int128)n * each + 2); };
    switch (col.type->id) {
        case DUCKDB_TYPE_VARCHAR: return times(string_at(col, row).size(), 6);
        case DUCKDB_TYPE_BLOB: return times(string_at(col, row).size(), 5);
        case DUCKDB_TYPE_BIT: return times(string_at(col, row).size(), 8);
        case DUCKDB_TYPE_ENUM: return times(enum_name(col, row).size(), 6);
        default: return times(col.type->names[0].size(), 6);  // the unsupported type's text
    }
}

// The most bytes a value takes inside the JSON text of a nested value.
uint64_t most_inner_bytes(const Column& col, idx_t row) {
    if (!col.valid(row)) return 4;
    if (!col.type->nested) return most_scalar_bytes(col, row);
    unsigned __int128 size = 2;
    const auto items = [&](const Column& child, idx_t offset, idx_t length) {
        size += length;
        for (idx_t i = offset; i < offset + length; ++i) size += most_inner_bytes(child, i);
    };
    switch (col.type->id) {
        case DUCKDB_TYPE_LIST: {
            const duckdb_list_entry e = col.value<duckdb_list_entry>(row);
            items(col.children[0], e.offset, e.length);
            break;
        }
        case DUCKDB_TYPE_ARRAY: items(col.children[0], row * col.type->array_size, col.type->array_size); break;
        case DUCKDB_TYPE_STRUCT:
            for (size_t i = 0; i < col.children.size(); ++i)
                size += 6 * (unsigned __int128)col.type->names[i].size() + 4 + most_inner_bytes(col.children[i], row);
            break;
        case DUCKDB_TYPE_MAP: {
            const duckdb_list_entry e = col.value<duckdb_list_entry>(row);
            // A key that is not a text is written as its JSON, then quoted as a name.
            for (idx_t i = e.offset; i < e.offset + e.length; ++i)
                size += 6 * (unsigned __int128)most_inner_bytes(col.children[0], i) + 4 + most_inner_bytes(col.children[1], i);
            break;
        }
        default: return most_inner_bytes(col.children[col.value<uint8_t>(row)], row);  // UNION
    }
    return saturated(size);
}

// The most bytes a cell's text takes: a nested value goes out as its JSON text, quoted.
uint64_t most_bytes(const Column& col, idx_t row) {
    if (!col.valid(row)) return 4;
    if (col.type->nested) return saturated(6 * (unsigned __int128)most_inner_bytes(col, row) + 2);
    return most_scalar_bytes(col, row);
}

// The most bytes the texts of a chunk's first `n` rows take, brackets and separators included.
uint64_t most_rows_bytes(const std::vector<Column>& vectors, idx_t n) {
    unsigned __int128 size = (unsigned __int128)n * (2 + (vectors.empty() ? 0 : vectors.size() - 1));
    for (const Column& col : vectors) {
        if (col.type->fixed_most) {  // never below a null's 4
            size += (unsigned __int128)n * col.type->fixed_most;
            continue;
        }
        for (idx_t r = 0; r < n; ++r) size += most_bytes(col, r);
    }
    return saturated(size);
}

// ---- cells ------------------------------------------------------------------------------------

// The room the record's writer gives a double's text.
constexpr size_t kDoubleTextRoom = 64;

template <class T>
void integer_cell(const Column& col, idx_t row, CellSink& out) {
    out.number(Json(col.value<T>(row)));
}

void bool_cell(const Column& col, idx_t row, CellSink& out) { out.number(Json(col.value<bool>(row))); }

void hugeint_cell(const Column& col, idx_t row, CellSink& out) {
    duckdb_hugeint h = col.value<duckdb_hugeint>(row);
    Text t;
    t.number((static_cast<int128>(h.upper) << 64) | h.lower);
    out.text(t.view());
}

void uhugeint_cell(const Column& col, idx_t row, CellSink& out) {
    duckdb_uhugeint h = col.value<duckdb_uhugeint>(row);
    Text t;
    t.digits((static_cast<uint128>(h.upper) << 64) | h.lower);
    out.text(t.view());
}

// A float widened to double keeps its binary noise (0.1f is 0.10000000149011612); going through
// the float's shortest text gives the value the user wrote.
double widened(float v) {
    char buf[32];
    auto written = std::to_chars(buf, buf + sizeof buf, v);
    double out = 0;
    std::from_chars(buf, written.ptr, out);
    return out;
}

void float_cell(const Column& col, idx_t row, CellSink& out) {
    float v = col.value<float>(row);
    if (!std::isfinite(v)) return out.null();
    out.number(Json(widened(v)));
}

void double_cell(const Column& col, idx_t row, CellSink& out) {
    double v = col.value<double>(row);
    if (std::isfinite(v)) out.number(Json(v));
    else out.null();
}

template <class T>
void decimal_cell(const Column& col, idx_t row, CellSink& out) {
    Text t;
    put_decimal(t, col.value<T>(row), col.type->scale);
    out.text(t.view());
}

void wide_decimal_cell(const Column& col, idx_t row, CellSink& out) {
    duckdb_hugeint h = col.value<duckdb_hugeint>(row);
    Text t;
    put_decimal(t, (static_cast<int128>(h.upper) << 64) | h.lower, col.type->scale);
    out.text(t.view());
}

void varchar_cell(const Column& col, idx_t row, CellSink& out) { out.text(string_at(col, row)); }
void blob_cell(const Column& col, idx_t row, CellSink& out) { out.text(blob_text(string_at(col, row))); }
void bit_cell(const Column& col, idx_t row, CellSink& out) { out.text(bit_text(string_at(col, row))); }

void uuid_cell(const Column& col, idx_t row, CellSink& out) {
    duckdb_hugeint h = col.value<duckdb_hugeint>(row);
    uint64_t upper = static_cast<uint64_t>(h.upper) ^ (uint64_t{1} << 63);
    Text t;
    t.hex(upper >> 32, 8).put('-').hex((upper >> 16) & 0xffff, 4).put('-').hex(upper & 0xffff, 4).put('-');
    t.hex(h.lower >> 48, 4).put('-').hex(h.lower & 0xffffffffffffULL, 12);
    out.text(t.view());
}

void date_cell(const Column& col, idx_t row, CellSink& out) {
    duckdb_date v = col.value<duckdb_date>(row);
    if (!duckdb_is_finite_date(v)) return out.text(v.days > 0 ? "infinity" : "-infinity");
    out.text(date_text(v.days));
}

void time_cell(const Column& col, idx_t row, CellSink& out) {
    int64_t micros = col.value<duckdb_time>(row).micros;
    Text t;
    put_clock(t, micros / 1000000, micros % 1000000, 6);
    out.text(t.view());
}

void time_ns_cell(const Column& col, idx_t row, CellSink& out) {
    int64_t nanos = col.value<int64_t>(row);
    Text t;
    put_clock(t, nanos / 1000000000, nanos % 1000000000, 9);
    out.text(t.view());
}

void time_tz_cell(const Column& col, idx_t row, CellSink& out) {
    duckdb_time_tz_struct v = duckdb_from_time_tz(col.value<duckdb_time_tz>(row));
    Text t;
    put_clock(t, v.time.hour * 3600 + v.time.min * 60 + v.time.sec, v.time.micros, 6);
    put_offset(t, v.offset);
    out.text(t.view());
}

void timestamp_cell(const Column& col, idx_t row, CellSink& out) {
    int64_t count = col.value<int64_t>(row);
    // Infinite timestamps are stored as the extremes in every unit.
    if (count == INT64_MAX) return out.text("infinity");
    if (count == -INT64_MAX) return out.text("-infinity");
    Text t;
    put_timestamp(t, *col.type, count);
    out.text(t.view());
}

void interval_cell(const Column& col, idx_t row, CellSink& out) {
    Text t;
    put_interval(t, col.value<duckdb_interval>(row));
    out.text(t.view());
}

template <class Code>
void enum_cell(const Column& col, idx_t row, CellSink& out) {
    out.text(col.type->names[col.value<Code>(row)]);
}

void RowText::generic(const Column& col, idx_t row) {
    scratch_.clear();
    col.type->cell(col, row, sink_);
    put(scratch_);
}

void generic_text_cell(const Column& col, idx_t row, RowText& out) { out.generic(col, row); }

// Digits as to_chars writes them, as the record's writer does for every integer.
template <class T>
void integer_text_cell(const Column& col, idx_t row, RowText& out) {
    using Wide = std::conditional_t<std::is_signed_v<T>, int64_t, uint64_t>;
    char* p = out.room(24);
    out.advance_to(std::to_chars(p, p + 24, static_cast<Wide>(col.value<T>(row))).ptr);
}

// A finite double in the digits and form the record's writer gives it (its own shortest-digits
// routine, called here without building a value); the rest are null, as in the record.
void put_double(double v, RowText& out) {
    if (!std::isfinite(v)) return out.put("null");
    char* p = out.room(kDoubleTextRoom);
    out.advance_to(nlohmann::detail::to_chars(p, p + kDoubleTextRoom, v));
}

void double_text_cell(const Column& col, idx_t row, RowText& out) { put_double(col.value<double>(row), out); }

void float_text_cell(const Column& col, idx_t row, RowText& out) {
    const float v = col.value<float>(row);
    put_double(std::isfinite(v) ? widened(v) : v, out);
}

void bool_text_cell(const Column& col, idx_t row, RowText& out) {
    out.put(col.value<bool>(row) ? std::string_view("true") : std::string_view("false"));
}

// Copied and checked in one pass; a text that needs escaping (or is not ASCII) is written again
// by the record's writer, which escapes it and replaces invalid UTF-8.
void varchar_text_cell(const Column& col, idx_t row, RowText& out) {
    const std::string_view text = string_at(col, row);
    char* p = out.room(text.size() + 2);
    *p++ = '"';
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') return out.generic(col, row);
        *p++ = ch;
    }
    *p++ = '"';
    out.advance_to(p);
}

void date_text_cell(const Column& col, idx_t row, RowText& out) {
    duckdb_date v = col.value<duckdb_date>(row);
    if (!duckdb_is_finite_date(v)) return out.generic(col, row);
    out.quoted(date_text(v.days));
}

void timestamp_text_cell(const Column& col, idx_t row, RowText& out) {
    const int64_t count = col.value<int64_t>(row);
    if (count == INT64_MAX || count == -INT64_MAX) return out.generic(col, row);
    Text t;
    put_timestamp(t, *col.type, count);
    // A timestamp's text is under 48 bytes: copied as 48, then the end set after its own length.
    static_assert(Text::kCapacity >= 48);
    if (t.view().size() > 48) return out.quoted(t.view());
    char* p = out.room(48 + 2);
    *p = '"';
    std::memcpy(p + 1, t.data(), 48);
    p[t.view().size() + 1] = '"';
    out.advance_to(p + t.view().size() + 2);
}

// The brackets and the separator before item `i` of a nested value, counted under a guard.
void count_separators(NestedGuard* guard, size_t i, uint64_t extra = 0) {
    if (guard) guard->add((i == 0 ? 2 : 1) + extra);
}

Json list_items(const Column& items, idx_t offset, idx_t length, NestedGuard* guard) {
    Json out = Json::array();
    if (length == 0) count_separators(guard, 0);
    for (idx_t i = 0; i < length; ++i) {
        count_separators(guard, i);
        out.push_back(items.at(offset + i, guard));
    }
    return out;
}

Json list_value(const Column& col, idx_t row, NestedGuard* guard) {
    duckdb_list_entry e = col.value<duckdb_list_entry>(row);
    return list_items(col.children[0], e.offset, e.length, guard);
}

Json array_value(const Column& col, idx_t row, NestedGuard* guard) {
    idx_t size = col.type->array_size;
    return list_items(col.children[0], row * size, size, guard);
}

Json struct_value(const Column& col, idx_t row, NestedGuard* guard) {
    Json out = Json::object();
    if (col.children.empty()) count_separators(guard, 0);
    for (size_t i = 0; i < col.children.size(); ++i) {
        count_separators(guard, i, col.type->names[i].size() + 3);  // "name":
        out[col.type->names[i]] = col.children[i].at(row, guard);
    }
    return out;
}

// A key written again (two keys that read the same once written, +inf and -inf both null) keeps
// its first place and takes its last value: only the values that stay are built and counted.
Json map_value(const Column& col, idx_t row, NestedGuard* guard) {
    duckdb_list_entry e = col.value<duckdb_list_entry>(row);
    const Column &keys = col.children[0], &values = col.children[1];
    Json out = Json::object();
    std::vector<idx_t> value_of;  // for each name, in order, the entry whose value it takes
    if (e.length == 0) count_separators(guard, 0);
    for (idx_t i = e.offset; i < e.offset + e.length; ++i) {
        const uint64_t before = guard ? guard->used : 0;
        Json key = keys.at(i, guard);
        std::string name = key.is_string() ? key.get<std::string>() : key.dump();
        if (auto found = out.find(name); found != out.end()) {
            if (guard) guard->release(guard->used - before);
            value_of[static_cast<size_t>(std::distance(out.begin(), found))] = i;
            continue;
        }
        count_separators(guard, out.size(), 1);  // the colon
        out[std::move(name)] = nullptr;
        value_of.push_back(i);
    }
    size_t n = 0;
    for (auto& item : out.items()) item.value() = values.at(value_of[n++], guard);
    return out;
}

Json union_value(const Column& col, idx_t row, NestedGuard* guard) {
    return col.children[col.value<uint8_t>(row)].at(row, guard);
}

// A cell of the result is never an array or an object: nested values go out as their JSON text.
void nested_text_cell(const Column& col, idx_t row, CellSink& out) {
    if (out.guard) out.guard->add(2);  // its quotes
    out.text(col.type->nested(col, row, out.guard).dump(-1, ' ', false, Json::error_handler_t::replace));
}

void unsupported_cell(const Column& col, idx_t, CellSink& out) { out.text(col.type->names[0]); }

// ---- binding types and vectors ----------------------------------------------------------------

CellFn decimal_fn(duckdb_type internal) {
    switch (internal) {
        case DUCKDB_TYPE_SMALLINT: return decimal_cell<int16_t>;
        case DUCKDB_TYPE_INTEGER: return decimal_cell<int32_t>;
        case DUCKDB_TYPE_BIGINT: return decimal_cell<int64_t>;
        default: return wide_decimal_cell;
    }
}

CellFn enum_fn(duckdb_type internal) {
    switch (internal) {
        case DUCKDB_TYPE_UTINYINT: return enum_cell<uint8_t>;
        case DUCKDB_TYPE_USMALLINT: return enum_cell<uint16_t>;
        default: return enum_cell<uint32_t>;
    }
}

int64_t units_per_second(duckdb_type id) {
    switch (id) {
        case DUCKDB_TYPE_TIMESTAMP_S: return 1;
        case DUCKDB_TYPE_TIMESTAMP_MS: return 1000;
        case DUCKDB_TYPE_TIMESTAMP_NS: return 1000000000;
        default: return 1000000;
    }
}

// The common types are written straight into the answer text; the rest as the record writes them.
TextCellFn text_fn(duckdb_type id) {
    switch (id) {
        case DUCKDB_TYPE_BOOLEAN: return bool_text_cell;
        case DUCKDB_TYPE_TINYINT: return integer_text_cell<int8_t>;
        case DUCKDB_TYPE_SMALLINT: return integer_text_cell<int16_t>;
        case DUCKDB_TYPE_INTEGER: return integer_text_cell<int32_t>;
        case DUCKDB_TYPE_BIGINT: return integer_text_cell<int64_t>;
        case DUCKDB_TYPE_UTINYINT: return integer_text_cell<uint8_t>;
        case DUCKDB_TYPE_USMALLINT: return integer_text_cell<uint16_t>;
        case DUCKDB_TYPE_UINTEGER: return integer_text_cell<uint32_t>;
        case DUCKDB_TYPE_UBIGINT: return integer_text_cell<uint64_t>;
        case DUCKDB_TYPE_FLOAT: return float_text_cell;
        case DUCKDB_TYPE_DOUBLE: return double_text_cell;
        case DUCKDB_TYPE_VARCHAR: return varchar_text_cell;
        case DUCKDB_TYPE_DATE: return date_text_cell;
        case DUCKDB_TYPE_TIMESTAMP:
        case DUCKDB_TYPE_TIMESTAMP_TZ:
        case DUCKDB_TYPE_TIMESTAMP_S:
        case DUCKDB_TYPE_TIMESTAMP_MS:
        case DUCKDB_TYPE_TIMESTAMP_NS: return timestamp_text_cell;
        default: return generic_text_cell;
    }
}

// The most bytes a cell of a fixed-size type takes (0 for the others): a null's "null" included.
uint64_t fixed_most_bytes(duckdb_type id) {
    switch (id) {
        case DUCKDB_TYPE_BOOLEAN: return 5;
        case DUCKDB_TYPE_TINYINT:
        case DUCKDB_TYPE_SMALLINT:
        case DUCKDB_TYPE_INTEGER:
        case DUCKDB_TYPE_BIGINT:
        case DUCKDB_TYPE_UTINYINT:
        case DUCKDB_TYPE_USMALLINT:
        case DUCKDB_TYPE_UINTEGER:
        case DUCKDB_TYPE_UBIGINT: return 20;
        case DUCKDB_TYPE_FLOAT:
        case DUCKDB_TYPE_DOUBLE: return 25;
        case DUCKDB_TYPE_HUGEINT:
        case DUCKDB_TYPE_UHUGEINT:
        case DUCKDB_TYPE_DECIMAL: return 48;
        // Built in a Text: plain ASCII in quotes.
        case DUCKDB_TYPE_UUID:
        case DUCKDB_TYPE_DATE:
        case DUCKDB_TYPE_TIME:
        case DUCKDB_TYPE_TIME_NS:
        case DUCKDB_TYPE_TIME_TZ:
        case DUCKDB_TYPE_TIMESTAMP:
        case DUCKDB_TYPE_TIMESTAMP_TZ:
        case DUCKDB_TYPE_TIMESTAMP_S:
        case DUCKDB_TYPE_TIMESTAMP_MS:
        case DUCKDB_TYPE_TIMESTAMP_NS:
        case DUCKDB_TYPE_INTERVAL: return Text::kCapacity + 2;
        default: return 0;
    }
}

ColumnType::ColumnType(duckdb_logical_type owned)
    : type(owned), id(duckdb_get_type_id(owned)), fixed_most(fixed_most_bytes(id)) {
    duckdb_logical_type t = type.get();
    switch (id) {
        case DUCKDB_TYPE_BOOLEAN: cell = bool_cell; break;
        case DUCKDB_TYPE_TINYINT: cell = integer_cell<int8_t>; break;
        case DUCKDB_TYPE_SMALLINT: cell = integer_cell<int16_t>; break;
        case DUCKDB_TYPE_INTEGER: cell = integer_cell<int32_t>; break;
        case DUCKDB_TYPE_BIGINT: cell = integer_cell<int64_t>; break;
        case DUCKDB_TYPE_UTINYINT: cell = integer_cell<uint8_t>; break;
        case DUCKDB_TYPE_USMALLINT: cell = integer_cell<uint16_t>; break;
        case DUCKDB_TYPE_UINTEGER: cell = integer_cell<uint32_t>; break;
        case DUCKDB_TYPE_UBIGINT: cell = integer_cell<uint64_t>; break;
        case DUCKDB_TYPE_HUGEINT: cell = hugeint_cell; break;
        case DUCKDB_TYPE_UHUGEINT: cell = uhugeint_cell; break;
        case DUCKDB_TYPE_FLOAT: cell = float_cell; break;
        case DUCKDB_TYPE_DOUBLE: cell = double_cell; break;
        case DUCKDB_TYPE_DECIMAL:
            cell = decimal_fn(duckdb_decimal_internal_type(t));
            scale = duckdb_decimal_scale(t);
            break;
        case DUCKDB_TYPE_VARCHAR: cell = varchar_cell; break;
        case DUCKDB_TYPE_BLOB: cell = blob_cell; break;
        case DUCKDB_TYPE_BIT: cell = bit_cell; break;
        case DUCKDB_TYPE_UUID: cell = uuid_cell; break;
        case DUCKDB_TYPE_DATE: cell = date_cell; break;
        case DUCKDB_TYPE_TIME: cell = time_cell; break;
        case DUCKDB_TYPE_TIME_NS: cell = time_ns_cell; break;
        case DUCKDB_TYPE_TIME_TZ: cell = time_tz_cell; break;
        case DUCKDB_TYPE_TIMESTAMP:
        case DUCKDB_TYPE_TIMESTAMP_TZ:
        case DUCKDB_TYPE_TIMESTAMP_S:
        case DUCKDB_TYPE_TIMESTAMP_MS:
        case DUCKDB_TYPE_TIMESTAMP_NS:
            cell = timestamp_cell;
            per_second = units_per_second(id);
            break;
        case DUCKDB_TYPE_INTERVAL: cell = interval_cell; break;
        case DUCKDB_TYPE_ENUM: {
            cell = enum_fn(duckdb_enum_internal_type(t));
            enum_bytes = duckdb_enum_internal_type(t) == DUCKDB_TYPE_UTINYINT    ? 1
                         : duckdb_enum_internal_type(t) == DUCKDB_TYPE_USMALLINT ? 2
                                                                                 : 4;
            idx_t n = duckdb_enum_dictionary_size(t);
            names.reserve(n);
            for (idx_t i = 0; i < n; ++i) names.push_back(take_duck_string(duckdb_enum_dictionary_value(t, i)));
            break;
        }
        case DUCKDB_TYPE_LIST:
            nested = list_value;
            children.emplace_back(duckdb_list_type_child_type(t));
            break;
        case DUCKDB_TYPE_ARRAY:
            nested = array_value;
            array_size = duckdb_array_type_array_size(t);
            children.emplace_back(duckdb_array_type_child_type(t));
            break;
        case DUCKDB_TYPE_STRUCT: {
            nested = struct_value;
            idx_t n = duckdb_struct_type_child_count(t);
            for (idx_t i = 0; i < n; ++i) {
                names.push_back(take_duck_string(duckdb_struct_type_child_name(t, i)));
                children.emplace_back(duckdb_struct_type_child_type(t, i));
            }
            break;
        }
        case DUCKDB_TYPE_MAP:
            nested = map_value;
            children.emplace_back(duckdb_map_type_key_type(t));
            children.emplace_back(duckdb_map_type_value_type(t));
            break;
        case DUCKDB_TYPE_UNION: {
            nested = union_value;
            idx_t n = duckdb_union_type_member_count(t);
            for (idx_t i = 0; i < n; ++i) children.emplace_back(duckdb_union_type_member_type(t, i));
            break;
        }
        default:
            cell = unsupported_cell;
            names.push_back("Unsupported type: " + arrow_type_name(t));
            break;
    }
    if (nested) cell = nested_text_cell;
    text_cell = text_fn(id);
}

Column::Column(const ColumnType& t, duckdb_vector v)
    : type(&t), data(duckdb_vector_get_data(v)), validity(duckdb_vector_get_validity(v)) {
    switch (t.id) {
        case DUCKDB_TYPE_LIST: children.emplace_back(t.children[0], duckdb_list_vector_get_child(v)); break;
        case DUCKDB_TYPE_ARRAY: children.emplace_back(t.children[0], duckdb_array_vector_get_child(v)); break;
        case DUCKDB_TYPE_STRUCT:
            for (size_t i = 0; i < t.children.size(); ++i)
                children.emplace_back(t.children[i], duckdb_struct_vector_get_child(v, i));
            break;
        case DUCKDB_TYPE_MAP: {
            // A map is a list of (key, value) structs.
            duckdb_vector entries = duckdb_list_vector_get_child(v);
            children.emplace_back(t.children[0], duckdb_struct_vector_get_child(entries, 0));
            children.emplace_back(t.children[1], duckdb_struct_vector_get_child(entries, 1));
            break;
        }
        case DUCKDB_TYPE_UNION:
            // A union is a struct of its tag and one vector per member.
            data = duckdb_vector_get_data(duckdb_struct_vector_get_child(v, 0));
            for (size_t i = 0; i < t.children.size(); ++i)
                children.emplace_back(t.children[i], duckdb_struct_vector_get_child(v, i + 1));
            break;
        default: break;
    }
}

// Fills column `c` of `rows` (already sized, every cell null) from one chunk's vector.
void convert_column(const Column& col, idx_t n, Row* rows, size_t c) {
    ValueSink sink;
    for (idx_t r = 0; r < n; ++r) {
        if (!col.valid(r)) continue;
        col.type->cell(col, r, sink);
        rows[r][c] = std::move(sink.value);
    }
}

// The result's column names and types, and its chunks one at a time up to `max_rows` rows, each
// released before the next is fetched so the engine reuses its memory instead of holding a
// second copy of the whole result.
class ChunkReader {
public:
    explicit ChunkReader(duckdb_result& result) : result_(result) {
        const idx_t ncols = duckdb_column_count(&result);
        columns.reserve(ncols);
        types.reserve(ncols);
        for (idx_t c = 0; c < ncols; ++c) {
            const char* name = duckdb_column_name(&result, c);
            columns.emplace_back(name ? name : "");
            types.emplace_back(duckdb_column_logical_type(&result, c));
        }
    }

    // Calls `use(vectors, n)` for each chunk's first rows, `n` rows in all at most `max_rows`.
    template <class Use>
    void read(std::optional<uint64_t> max_rows, Use&& use) {
        const uint64_t limit = max_rows.value_or(std::numeric_limits<uint64_t>::max());
        uint64_t done = 0;
        std::vector<Column> vectors;
        while (done < limit) {
            DataChunk chunk{duckdb_fetch_chunk(result_)};
            if (!chunk) break;
            const idx_t n = std::min<uint64_t>(duckdb_data_chunk_get_size(chunk.get()), limit - done);
            bind(chunk, vectors);
            use(vectors, n);
            done += n;
        }
    }

    // Calls `use(vectors, n)` for each chunk, all its `n` rows, until `use` returns false: nothing
    // more is fetched then.
    template <class Use>
    void read_while(Use&& use) {
        read_chunks_while([&](DataChunk&, const std::vector<Column>& vectors, idx_t n) { return use(vectors, n); });
    }

    // The same, handing `use` the chunk too, which it may keep by moving it out.
    template <class Use>
    void read_chunks_while(Use&& use) {
        std::vector<Column> vectors;
        for (;;) {
            DataChunk chunk{duckdb_fetch_chunk(result_)};
            if (!chunk) return;
            bind(chunk, vectors);
            const idx_t n = duckdb_data_chunk_get_size(chunk.get());
            if (!use(chunk, vectors, n)) return;
        }
    }

    // Every chunk holding the first `max_rows` rows, kept, with how many of its rows count.
    std::vector<std::pair<DataChunk, idx_t>> keep_all(std::optional<uint64_t> max_rows) {
        const uint64_t limit = max_rows.value_or(std::numeric_limits<uint64_t>::max());
        uint64_t done = 0;
        std::vector<std::pair<DataChunk, idx_t>> chunks;
        while (done < limit) {
            DataChunk chunk{duckdb_fetch_chunk(result_)};
            if (!chunk) break;
            const idx_t n = std::min<uint64_t>(duckdb_data_chunk_get_size(chunk.get()), limit - done);
            chunks.emplace_back(std::move(chunk), n);
            done += n;
        }
        return chunks;
    }

    std::vector<std::string> columns;
    std::vector<ColumnType> types;

private:
    void bind(const DataChunk& chunk, std::vector<Column>& vectors) const {
        vectors.clear();
        for (size_t c = 0; c < types.size(); ++c) vectors.emplace_back(types[c], duckdb_data_chunk_get_vector(chunk.get(), c));
    }

    duckdb_result& result_;
};

// Converts row `r` into `row` unless the fewest bytes its text can take pass `bytes_left`; a cell
// is measured before it is copied, so nothing far past that is ever built.
bool convert_row_within(const std::vector<Column>& vectors, idx_t r, uint64_t bytes_left, Row& row) {
    NestedGuard guard(bytes_left);
    ValueSink sink;
    sink.guard = &guard;
    row.assign(vectors.size(), nullptr);
    try {
        guard.add(2 + (vectors.empty() ? 0 : vectors.size() - 1));
        for (size_t c = 0; c < vectors.size(); ++c) {
            const Column& col = vectors[c];
            if (!col.valid(r)) {
                guard.add(4);
                continue;
            }
            if (!col.type->nested) guard.add(least_bytes(col, r));
            col.type->cell(col, r, sink);
            row[c] = std::move(sink.value);
        }
    } catch (const PastBudget&) {
        return false;
    }
    return true;
}

void write_row(RowText& out, const std::vector<Column>& vectors, idx_t r) {
    out.put('[');
    for (size_t c = 0; c < vectors.size(); ++c) {
        if (c) out.put(',');
        const Column& col = vectors[c];
        if (col.valid(r)) col.type->text_cell(col, r, out);
        else out.put("null");
    }
    out.put(']');
}

// Writes row `r` unless its text passes `bytes_left`: each cell is measured before it is written
// and the text checked after it, so at most one cell is written past what the caps leave.
bool write_row_within(RowText& out, const std::vector<Column>& vectors, idx_t r, uint64_t bytes_left) {
    const size_t start = out.size();
    const auto written = [&] { return static_cast<uint64_t>(out.size() - start); };
    try {
        out.put('[');
        for (size_t c = 0; c < vectors.size(); ++c) {
            if (c) out.put(',');
            const Column& col = vectors[c];
            if (!col.valid(r)) {
                out.put("null");
            } else if (col.type->nested) {
                NestedGuard guard(bytes_left - std::min(written(), bytes_left));
                out.guard_with(&guard);
                col.type->text_cell(col, r, out);
                out.guard_with(nullptr);
            } else {
                if (least_bytes(col, r) + 1 > bytes_left - std::min(written(), bytes_left)) return false;
                col.type->text_cell(col, r, out);
            }
            if (written() > bytes_left) return false;
        }
        out.put(']');
    } catch (const PastBudget&) {
        out.guard_with(nullptr);
        return false;
    }
    return written() <= bytes_left;
}

// Appends rows while the caps keep them, each counted by `counter`, a comma before each but the
// answer's first: rows that `fit` at their largest are written at once, the others measured cell
// by cell as they are written. False at the row where the caps cut.
bool write_rows(RowText& out, ResultText& text, CapCounter& counter, const std::vector<Column>& vectors, idx_t rows,
                bool fit) {
    for (idx_t r = 0; r < rows; ++r) {
        const size_t end = out.size();
        if (!text.row_ends.empty()) out.put(',');
        const size_t start = out.size();
        if (fit) {
            write_row(out, vectors, r);
        } else if (!write_row_within(out, vectors, r, counter.bytes_left())) {
            out.cut_back(end);
            counter.cut_at_bytes();
            return false;
        }
        if (!counter.keep(out.size() - start)) {
            out.cut_back(end);
            return false;
        }
        text.row_ends.push_back(out.size());
    }
    return true;
}

// Chunks whose rows fit in what the caps leave even at their largest, written as text on spare
// threads while the next ones are fetched, then joined in order. On one thread, 10,000 rows took
// about a millisecond, most of what a capped read cost beyond DuckDB's own work. The newest chunk
// is held back and written on the calling thread, so an answer of one chunk never changes thread.
class ChunksAhead {
public:
    ChunksAhead() = default;
    ChunksAhead(const ChunksAhead&) = delete;
    ChunksAhead& operator=(const ChunksAhead&) = delete;
    ~ChunksAhead() { wait_for_helpers(); }  // they read the chunks held here

    uint64_t rows() const { return rows_; }
    uint64_t most_bytes() const { return most_; }

    void add(DataChunk chunk, const std::vector<Column>& vectors, idx_t rows, uint64_t most) {
        if (held_) start(std::move(held_));
        held_ = std::make_unique<Piece>(std::move(chunk), vectors, rows);
        rows_ += rows;
        most_ += most;
    }

    // Every chunk's rows appended in order, each counted by `counter`; false where it cuts.
    bool join(RowText& out, ResultText& text, CapCounter& counter) {
        bool whole = true;
        if (started_.empty()) {
            if (held_) whole = write_rows(out, text, counter, held_->vectors, held_->rows, /*fit=*/true);
        } else {
            if (held_) {
                write_piece(*held_);
                started_.push_back(std::move(held_));
            }
            wait_for_helpers();
            size_t bytes = 0;
            for (const auto& piece : started_) {
                if (piece->error) std::rethrow_exception(piece->error);
                bytes += piece->text.size() + 1;
            }
            out.room(bytes);  // grown once, not copied again at every doubling
            for (const auto& piece : started_)
                if (!(whole = append(out, text, counter, *piece))) break;
        }
        started_.clear();
        held_.reset();
        rows_ = most_ = 0;
        return whole;
    }

private:
    struct Piece {
        Piece(DataChunk c, const std::vector<Column>& v, idx_t n) : chunk(std::move(c)), vectors(v), rows(n) {}
        DataChunk chunk;
        std::vector<Column> vectors;
        idx_t rows;
        std::string text;           // the rows' texts, separated by commas
        std::vector<size_t> ends;   // where each row's text ends in `text`
        std::exception_ptr error;   // from a helper
    };
    struct Helpers {
        std::mutex mutex;
        std::condition_variable done;
        size_t running = 0;
    };

    static size_t most_helpers() {
        static const size_t most = std::min<size_t>(4, std::max(1u, std::thread::hardware_concurrency()) - 1);
        return most;
    }

    static void write_piece(Piece& piece) {
        RowText out(piece.text);
        piece.ends.reserve(piece.rows);
        for (idx_t r = 0; r < piece.rows; ++r) {
            if (r) out.put(',');
            write_row(out, piece.vectors, r);
            piece.ends.push_back(out.size());
            if (r == 15) out.expect_rows(piece.rows, 16);
        }
        out.finish();
    }

    // The piece's rows after those of `text`; false where the count cuts them (their most bytes
    // fitted, so it never should).
    static bool append(RowText& out, ResultText& text, CapCounter& counter, const Piece& piece) {
        if (piece.ends.empty()) return true;
        const size_t before = out.size();
        if (!text.row_ends.empty()) out.put(',');
        const size_t base = out.size();
        out.put(piece.text);
        size_t start = 0;
        for (size_t end : piece.ends) {
            if (!counter.keep(end - start)) {
                out.cut_back(start == 0 ? before : base + start - 1);
                return false;
            }
            text.row_ends.push_back(base + end);
            start = end + 1;
        }
        return true;
    }

    void start(std::unique_ptr<Piece> piece) {
        Piece* p = piece.get();
        started_.push_back(std::move(piece));
        {
            std::lock_guard lock(helpers_->mutex);
            if (helpers_->running >= most_helpers()) p = nullptr;
            else ++helpers_->running;
        }
        if (!p) return write_piece(*started_.back());  // every helper is busy: written here
        try {
            spare_threads().run([helpers = helpers_, p] {
                try {
                    write_piece(*p);
                } catch (...) {
                    p->error = std::current_exception();
                }
                std::lock_guard lock(helpers->mutex);
                --helpers->running;
                helpers->done.notify_all();
            });
        } catch (...) {  // no thread to be had
            {
                std::lock_guard lock(helpers_->mutex);
                --helpers_->running;
            }
            write_piece(*p);
        }
    }

    void wait_for_helpers() {
        std::unique_lock lock(helpers_->mutex);
        helpers_->done.wait(lock, [&] { return helpers_->running == 0; });
    }

    std::shared_ptr<Helpers> helpers_ = std::make_shared<Helpers>();
    std::vector<std::unique_ptr<Piece>> started_;  // in the answer's order, ahead of `held_`
    std::unique_ptr<Piece> held_;
    uint64_t rows_ = 0;  // in the chunks taken and not yet joined
    uint64_t most_ = 0;  // the most bytes of their texts
};

}  // namespace

QueryResult to_query_result(duckdb_result& result, std::optional<uint64_t> max_rows) {
    ChunkReader reader(result);
    std::vector<Row> rows;
    reader.read(max_rows, [&](const std::vector<Column>& vectors, idx_t n) {
        const size_t base = rows.size();
        for (idx_t r = 0; r < n; ++r) rows.emplace_back(vectors.size());
        for (size_t c = 0; c < vectors.size(); ++c) convert_column(vectors[c], n, rows.data() + base, c);
    });
    return QueryResult::make(std::move(reader.columns), std::move(rows));
}

void visit_result_columns(duckdb_result& result, std::optional<uint64_t> max_rows, ColumnVisitor& visitor) {
    ChunkReader reader(result);
    const std::vector<std::pair<DataChunk, idx_t>> chunks = reader.keep_all(max_rows);
    uint64_t rows = 0;
    for (const auto& [chunk, n] : chunks) rows += n;
    visitor.begin(reader.columns, rows);
    VisitorSink sink(visitor);
    for (size_t c = 0; c < reader.types.size(); ++c) {
        visitor.begin_column(c);
        for (const auto& [chunk, n] : chunks) {
            const Column col(reader.types[c], duckdb_data_chunk_get_vector(chunk.get(), c));
            for (idx_t r = 0; r < n; ++r) {
                if (col.valid(r)) col.type->cell(col, r, sink);
                else sink.null();
            }
        }
    }
}

ResultText to_result_text(duckdb_result& result, std::optional<uint64_t> max_rows) {
    ChunkReader reader(result);
    ResultText text;
    RowText out(text.rows);
    reader.read(max_rows, [&](const std::vector<Column>& vectors, idx_t n) {
        for (idx_t r = 0; r < n; ++r) {
            if (!text.row_ends.empty()) out.put(',');
            write_row(out, vectors, r);
            text.row_ends.push_back(out.size());
        }
        // After a first chunk that was full, more are likely: the text is sized once for the row
        // limit. A smaller first chunk is most often the whole answer, which needs no more.
        if (text.row_ends.size() == n && max_rows && n == duckdb_vector_size()) out.expect_rows(*max_rows, n);
    });
    out.finish();
    text.columns = std::move(reader.columns);
    return text;
}

RowCount count_result_rows(duckdb_result& result) {
    ChunkReader reader(result);
    uint64_t rows = 0;
    std::optional<Row> first;
    reader.read_while([&](const std::vector<Column>& vectors, idx_t n) {
        if (rows == 0 && n > 0) {
            first.emplace(vectors.size());
            for (size_t c = 0; c < vectors.size(); ++c) convert_column(vectors[c], 1, &*first, c);
        }
        rows += n;
        return true;
    });
    return {std::move(reader.columns), rows, std::move(first)};
}

// Under the caps, each chunk is fetched only while rows are still kept. A chunk whose rows fit in
// what the byte cap leaves even at their largest is read as an uncapped read reads it; the rest
// row by row, each measured before it is kept.

Capped<QueryResult> to_query_result_capped(duckdb_result& result, const ResultCaps& caps) {
    ChunkReader reader(result);
    CapCounter counter(caps);
    std::vector<Row> rows;
    // Kept rows at the end of `rows` known to fit, not yet measured, and their most bytes.
    size_t unmeasured = 0;
    uint64_t unmeasured_most = 0;
    std::string buffer;
    const auto measure = [&](const Row& row) -> uint64_t {
        buffer.clear();
        write_row_json(buffer, row);
        return buffer.size();
    };
    reader.read_while([&](const std::vector<Column>& vectors, idx_t n) {
        const idx_t take = std::min<uint64_t>(n, caps.row_cap - counter.kept() - unmeasured);
        const uint64_t most = most_rows_bytes(vectors, take);
        if (most <= counter.bytes_left() - unmeasured_most) {
            const size_t base = rows.size();
            for (idx_t r = 0; r < take; ++r) rows.emplace_back(vectors.size());
            for (size_t c = 0; c < vectors.size(); ++c) convert_column(vectors[c], take, rows.data() + base, c);
            unmeasured += take;
            unmeasured_most += most;
        } else {
            for (size_t i = rows.size() - unmeasured; i < rows.size(); ++i) counter.keep(measure(rows[i]));
            unmeasured = 0;
            unmeasured_most = 0;
            for (idx_t r = 0; r < take; ++r) {
                Row row;
                if (!convert_row_within(vectors, r, counter.bytes_left(), row)) {
                    counter.cut_at_bytes();
                    return false;
                }
                if (!counter.keep(measure(row))) return false;
                rows.push_back(std::move(row));
            }
        }
        if (take < n) counter.more_rows();  // past the row cap
        return take == n;
    });
    counter.keep_fitting(unmeasured);
    return counter.finish(QueryResult::make(std::move(reader.columns), std::move(rows)));
}

Capped<ResultText> to_result_text_capped(duckdb_result& result, const ResultCaps& caps) {
    ChunkReader reader(result);
    CapCounter counter(caps);
    ResultText text;
    RowText out(text.rows);
    ChunksAhead ahead;  // after the reader: its helpers read the reader's types
    bool whole = true;  // no cut so far
    reader.read_chunks_while([&](DataChunk& chunk, const std::vector<Column>& vectors, idx_t n) {
        const idx_t take = std::min<uint64_t>(n, caps.row_cap - counter.kept() - ahead.rows());
        const uint64_t most = most_rows_bytes(vectors, take);
        if (most <= counter.bytes_left() - ahead.most_bytes()) {
            ahead.add(std::move(chunk), vectors, take, most);
        } else {
            // Rows that may not fit: those taken before are joined first, for the caps to know
            // what is left.
            whole = ahead.join(out, text, counter) && write_rows(out, text, counter, vectors, take, /*fit=*/false);
            if (!whole) return false;
        }
        if (take < n) counter.more_rows();
        return take == n;
    });
    if (whole) ahead.join(out, text, counter);
    out.finish();
    text.columns = std::move(reader.columns);
    return counter.finish(std::move(text));
}

}  // namespace varnoth::embedded
