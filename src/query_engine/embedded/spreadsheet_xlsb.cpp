// xlsb: the zip of an xlsx workbook with binary parts in place of XML. The first sheet record
// (BrtBundleSh) of xl/workbook.bin names, through xl/_rels/workbook.bin.rels (still XML), the part
// holding its cells; texts live in xl/sharedStrings.bin (BrtSSTItem).
//
// Every binary part is a run of records: the record type and the data size, each written in 7-bit
// groups, low group first, the high bit saying another group follows (at most 2 bytes for the
// type, 4 for the size), then the data. Numbers are little-endian; texts are a 32-bit count of
// UTF-16 code units followed by the units.
#include "common/error.hpp"
#include "common/unicode_text.hpp"
#include "query_engine/embedded/spreadsheet.hpp"
#include "query_engine/embedded/spreadsheet_zip.hpp"

#include <cstring>
#include <optional>
#include <string_view>

namespace varnoth::embedded {
namespace {

// Record types used here.
enum : uint32_t {
    kRowHeader = 0,  // BrtRowHdr
    kCellBlank = 1,
    kCellRk = 2,
    kCellError = 3,
    kCellBool = 4,
    kCellReal = 5,
    kCellString = 6,  // BrtCellSt: the text in the cell
    kCellShared = 7,  // BrtCellIsst: an index into the shared strings
    kFormulaString = 8,
    kFormulaNumber = 9,
    kFormulaBool = 10,
    kFormulaError = 11,
    kSharedString = 19,  // BrtSSTItem
    kSheet = 156,        // BrtBundleSh
};

// A part that does not follow the record layout; the caller adds which part it was.
struct Malformed {
    std::string why;
};

struct Record {
    uint32_t type;
    std::string_view data;
};

class RecordReader {
public:
    explicit RecordReader(std::string_view bytes) : bytes_(bytes) {}

    // The next record; nullopt at the end of the part.
    std::optional<Record> next() {
        if (pos_ == bytes_.size()) return std::nullopt;
        uint32_t type = grouped(2, "record type");
        uint32_t size = grouped(4, "record size");
        if (size > bytes_.size() - pos_) throw Malformed{"record " + std::to_string(type) + " runs past the end"};
        Record r{type, bytes_.substr(pos_, size)};
        pos_ += size;
        return r;
    }

private:
    uint32_t grouped(int max_bytes, const char* what) {
        uint32_t value = 0;
        for (int i = 0; i < max_bytes; ++i) {
            if (pos_ == bytes_.size()) throw Malformed{std::string("truncated ") + what};
            auto b = static_cast<unsigned char>(bytes_[pos_++]);
            value |= static_cast<uint32_t>(b & 0x7F) << (7 * i);
            if (!(b & 0x80)) return value;
        }
        throw Malformed{std::string(what) + " longer than " + std::to_string(max_bytes) + " bytes"};
    }

    std::string_view bytes_;
    size_t pos_ = 0;
};

// Reads the fields of one record's data in order.
class Fields {
public:
    explicit Fields(std::string_view data) : data_(data) {}

    uint8_t u8() { return static_cast<uint8_t>(take(1)[0]); }
    uint32_t u32() {
        std::string_view b = take(4);
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[i]);
        return v;
    }
    double f64() {
        std::string_view b = take(8);
        uint64_t bits = 0;
        for (int i = 7; i >= 0; --i) bits = bits << 8 | static_cast<unsigned char>(b[i]);
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    // XLWideString; nullopt for the null form of XLNullableWideString (a count of 0xFFFFFFFF).
    std::optional<std::string> wide_string() {
        uint32_t units = u32();
        if (units == 0xFFFFFFFFu) return std::nullopt;
        if (units > (data_.size() - pos_) / 2) throw Malformed{"text runs past the end of its record"};
        return utf8_of_utf16le(take(size_t{units} * 2));
    }

private:
    std::string_view take(size_t n) {
        if (n > data_.size() - pos_) throw Malformed{"record too short"};
        std::string_view out = data_.substr(pos_, n);
        pos_ += n;
        return out;
    }

    // Unpaired surrogates become U+FFFD.
    static std::string utf8_of_utf16le(std::string_view bytes) {
        std::string out;
        out.reserve(bytes.size() / 2);
        auto unit = [&](size_t i) {
            return static_cast<char32_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                         static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
        };
        const size_t n = bytes.size() / 2;
        for (size_t i = 0; i < n; ++i) {
            char32_t u = unit(i);
            if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
                u = 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
                ++i;
            } else if (u >= 0xD800 && u <= 0xDFFF) {
                u = 0xFFFD;
            }
            text::detail::append_utf8(out, u);
        }
        return out;
    }

    std::string_view data_;
    size_t pos_ = 0;
};

// RkNumber: bit 0 says divide by 100, bit 1 says the upper 30 bits are a signed integer rather than
// the upper 30 bits of a double.
double rk_value(uint32_t rk) {
    double v;
    if (rk & 2) {
        v = static_cast<double>(static_cast<int32_t>(rk) >> 2);
    } else {
        uint64_t bits = static_cast<uint64_t>(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&v, &bits, sizeof v);
    }
    return rk & 1 ? v / 100 : v;
}

std::string part_or_throw(zip_t* z, const std::string& name) {
    auto bytes = read_entry(z, name);
    if (!bytes) throw Error("Excel error: " + name + " is missing");
    return std::move(*bytes);
}

// The relationship id of the first sheet record of xl/workbook.bin.
std::string first_sheet_rel_id(zip_t* z) {
    const std::string workbook = part_or_throw(z, "xl/workbook.bin");
    try {
        RecordReader records(workbook);
        while (auto r = records.next()) {
            if (r->type != kSheet) continue;
            Fields f(r->data);
            f.u32();  // hsState: visible, hidden or very hidden
            f.u32();  // iTabID
            return f.wide_string().value_or("");
        }
    } catch (const Malformed& m) {
        throw Error("Excel error: xl/workbook.bin: " + m.why);
    }
    throw Error("Excel file has no sheets");
}

std::vector<std::string> xlsb_shared_strings(zip_t* z) {
    std::vector<std::string> out;
    auto bytes = read_entry(z, "xl/sharedStrings.bin");
    if (!bytes) return out;
    SheetBudget budget("Excel error: xl/sharedStrings.bin holds");
    try {
        RecordReader records(*bytes);
        while (auto r = records.next()) {
            if (r->type != kSharedString) continue;
            Fields f(r->data);
            f.u8();  // flags: rich text runs and phonetic text follow the string; neither is read
            out.push_back(f.wide_string().value_or(""));
            budget.spend(1, out.back().size());
        }
    } catch (const Malformed& m) {
        throw Error("Excel error: xl/sharedStrings.bin: " + m.why);
    }
    return out;
}

// The field text of one cell record (its 8-byte cell header already read); nullopt for a record
// that is not a cell.
std::optional<std::string> xlsb_cell_text(uint32_t type, Fields& f, const std::vector<std::string>& strings) {
    switch (type) {
        case kCellBlank:
        case kCellError:
        case kFormulaError: return "";
        case kCellRk: return number_text(rk_value(f.u32()));
        case kCellReal:
        case kFormulaNumber: return number_text(f.f64());
        case kCellBool:
        case kFormulaBool: return f.u8() ? "true" : "false";
        case kCellString:
        case kFormulaString: return f.wide_string().value_or("");
        case kCellShared: {
            uint32_t index = f.u32();
            if (index >= strings.size()) throw Malformed{"shared string " + std::to_string(index) + " does not exist"};
            return strings[index];
        }
        default: return std::nullopt;
    }
}

void list_sheet_cells(std::string_view sheet, const std::vector<std::string>& strings, SheetCells& cells) {
    uint32_t row = 0;
    RecordReader records(sheet);
    while (auto r = records.next()) {
        Fields f(r->data);
        if (r->type == kRowHeader) {
            row = f.u32();
            if (row >= kMaxSheetRows) throw Malformed{"row out of range"};
            continue;
        }
        if (r->type > kFormulaError) continue;
        uint32_t column = f.u32();
        f.u32();  // style index and flags
        if (column >= kMaxSheetColumns) throw Malformed{"column out of range"};
        std::optional<std::string> text = xlsb_cell_text(r->type, f, strings);
        if (text) cells.add(row, column, *text);
    }
}

// The sheet's part is binary and read whole, its records walked again for each listing.
class XlsbSheet final : public SheetReader {
public:
    explicit XlsbSheet(const std::filesystem::path& path) {
        Zip z = open_zip(path);
        const std::string rel_id = first_sheet_rel_id(z.get());
        strings_ = xlsb_shared_strings(z.get());
        auto sheet = read_entry(z.get(), workbook_part(z.get(), "xl/_rels/workbook.bin.rels", rel_id,
                                                       "worksheets/sheet1.bin"));
        if (!sheet) throw Error("Could not read worksheet");
        sheet_ = std::move(*sheet);
    }

    void list(SheetCells& cells) override {
        try {
            list_sheet_cells(sheet_, strings_, cells);
        } catch (const Malformed&) {
            throw Error("Could not read worksheet");
        }
    }

private:
    std::vector<std::string> strings_;
    std::string sheet_;
};

}  // namespace

std::unique_ptr<SheetReader> open_xlsb_first_sheet(const std::filesystem::path& path) {
    return std::make_unique<XlsbSheet>(path);
}

}  // namespace varnoth::embedded
