#include "query_engine/embedded/spreadsheet.hpp"

#include "common/error.hpp"

#include <algorithm>
#include <fstream>
#include <vector>

namespace varnoth::embedded {
namespace {

struct UsedRange {
    uint32_t top = 0, left = 0, bottom = 0, right = 0;
    uint64_t rows() const { return uint64_t{bottom} - top + 1; }
    uint64_t columns() const { return uint64_t{right} - left + 1; }
};

// The cells as the reader listed them, kept as cell records in a file of the engine's directory
// while the used range is measured, then read back to be written out: the workbook is read once,
// and neither pass holds more than one cell.
class CellSpill {
public:
    explicit CellSpill(const PrivateDir& dir) : path_(dir.make_file(".cells")) {
        file_.open(path_, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
        if (!file_) throw Error("Failed to create temp file: could not open " + path_.string());
    }
    ~CellSpill() {
        file_.close();
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    CellSpill(const CellSpill&) = delete;
    CellSpill& operator=(const CellSpill&) = delete;

    void put(uint32_t row, uint32_t column, std::string_view text) {
        append_cell_record(pending_, row, column, text);
        if (pending_.size() >= kPiece) write_pending();
    }

    // Hands every cell put, in order, to `into`.
    void replay(CellSink& into) {
        write_pending();
        file_.seekg(0);
        CellRecordHead head{};
        std::string text;
        while (file_.read(reinterpret_cast<char*>(&head), sizeof head)) {
            text.resize(head.size);
            if (!file_.read(text.data(), head.size)) break;
            into.cell(head.row, head.column, text);
        }
        if (!file_.eof()) throw Error("Could not read worksheet: its cells could not be read back from " + path_.string());
    }

private:
    static constexpr size_t kPiece = 1 << 20;

    void write_pending() {
        file_.write(pending_.data(), static_cast<std::streamsize>(pending_.size()));
        if (!file_) throw Error("CSV write error: could not write " + path_.string());
        pending_.clear();
    }

    std::filesystem::path path_;
    std::fstream file_;
    std::string pending_;
};

// The first pass: where the used range lies, and whether the cells come row by row.
class RangeSurvey final : public CellSink {
public:
    explicit RangeSurvey(CellSpill& spill) : spill_(spill) {}

    void cell(uint32_t row, uint32_t column, std::string_view text) override {
        if (count_ == 0) {
            range_ = {row, column, row, column};
        } else {
            if (row < last_row_ || (row == last_row_ && column < last_column_)) in_order_ = false;
            range_.top = std::min(range_.top, row);
            range_.bottom = std::max(range_.bottom, row);
            range_.left = std::min(range_.left, column);
            range_.right = std::max(range_.right, column);
        }
        last_row_ = row;
        last_column_ = column;
        ++count_;
        spill_.put(row, column, text);
    }
    uint64_t count() const { return count_; }
    bool in_order() const { return in_order_; }
    const UsedRange& range() const { return range_; }

private:
    CellSpill& spill_;
    UsedRange range_;
    uint32_t last_row_ = 0, last_column_ = 0;
    uint64_t count_ = 0;
    bool in_order_ = true;
};

// A pass for each character sought, and whole runs copied between quotes: a cell may hold most of
// the sheet's text budget, and looking each byte up in a set took seconds per 100 MB.
bool needs_quotes(std::string_view field) {
    for (const char c : {',', '"', '\r', '\n'})
        if (field.find(c) != std::string_view::npos) return true;
    return false;
}

void append_field(std::string& out, std::string_view field) {
    if (!needs_quotes(field)) {
        out += field;
        return;
    }
    out += '"';
    for (size_t quote; (quote = field.find('"')) != std::string_view::npos; field.remove_prefix(quote + 1)) {
        out.append(field.substr(0, quote + 1));
        out += '"';
    }
    out += field;
    out += '"';
}

// Writes cells that come row by row, inside `range`, as its records, the cells between them as
// empty fields. A cell listed twice keeps its first value.
class CsvWriter final : public CellSink {
public:
    CsvWriter(std::ostream& out, const UsedRange& range) : out_(out), range_(range), row_(range.top), next_column_(range.left) {}

    void cell(uint32_t row, uint32_t column, std::string_view text) override {
        if (row == row_ && column < next_column_) return;  // the same cell again
        while (row_ < row) end_row();
        fill_to(column);
        append_field(buffer_, text);
        ++next_column_;
        if (buffer_.size() >= kFlushBytes) flush();
    }

    void finish() {
        while (row_ <= range_.bottom) end_row();
        flush();
    }

private:
    static constexpr size_t kFlushBytes = 1 << 20;

    // The separators of the empty fields before `column`, and its own.
    void fill_to(uint32_t column) {
        const uint32_t from = std::max(next_column_, range_.left + 1);
        if (column >= from) buffer_.append(column - from + 1, ',');
        next_column_ = column;
    }
    void end_row() {
        fill_to(range_.right);
        buffer_ += "\r\n";
        ++row_;
        next_column_ = range_.left;
        if (buffer_.size() >= kFlushBytes) flush();
    }
    void flush() {
        out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
        if (!out_) throw Error("CSV write error: the sheet's CSV could not be written");
        buffer_.clear();
    }

    std::ostream& out_;
    const UsedRange range_;
    uint32_t row_;
    uint32_t next_column_;  // the column the next field of this row is for
    std::string buffer_;
};

// Cells kept compactly for a sheet that lists them out of order, then replayed row by row.
class GatheredCells final : public CellSink {
public:
    explicit GatheredCells(uint64_t cells) { entries_.reserve(cells); }
    void cell(uint32_t row, uint32_t column, std::string_view text) override {
        // The budget keeps the text within 256 MiB, so 32-bit offsets hold it.
        entries_.push_back({row, column, static_cast<uint32_t>(text_.size()), static_cast<uint32_t>(text.size())});
        text_ += text;
    }
    void replay(CellSink& into) {
        // Stable, so of a cell listed twice the first listing comes first and is kept.
        std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
            return a.row != b.row ? a.row < b.row : a.column < b.column;
        });
        for (const Entry& e : entries_) into.cell(e.row, e.column, std::string_view(text_).substr(e.at, e.size));
    }

private:
    struct Entry {
        uint32_t row, column, at, size;
    };
    std::vector<Entry> entries_;
    std::string text_;
};

}  // namespace

void write_sheet_csv(SheetReader& sheet, std::ostream& out, const PrivateDir& dir) {
    CellSpill spill(dir);
    RangeSurvey survey(spill);
    {
        SheetCells cells(survey);
        sheet.list(cells);
    }
    if (survey.count() == 0) return;
    const UsedRange& range = survey.range();
    // Every cell of the range is a field, empty or not: two cells at far corners make billions.
    if (range.columns() > kMaxSheetLaidOutCells / range.rows())
        throw Error("Could not read worksheet: its used range of " + std::to_string(range.rows()) + " rows by " +
                    std::to_string(range.columns()) + " columns lays out more than the " +
                    std::to_string(kMaxSheetLaidOutCells) + " cells a sheet may");
    CsvWriter writer(out, range);
    if (survey.in_order()) {
        spill.replay(writer);
    } else {
        GatheredCells gathered(survey.count());
        spill.replay(gathered);
        gathered.replay(writer);
    }
    writer.finish();
}

bool is_spreadsheet_extension(std::string_view e) {
    return e == "xlsx" || e == "xlsm" || e == "xlsb" || e == "xls" || e == "ods";
}

std::unique_ptr<SheetReader> open_first_sheet(const std::filesystem::path& path, std::string_view extension) {
    if (extension == "xlsx" || extension == "xlsm") return open_xlsx_first_sheet(path);
    if (extension == "xlsb") return open_xlsb_first_sheet(path);
    if (extension == "ods") return open_ods_first_sheet(path);
    if (extension == "xls") return open_xls_first_sheet(path);
    throw Error("Excel error: " + std::string(extension) + " workbooks are not supported");
}

std::filesystem::path spreadsheet_to_csv(const std::filesystem::path& workbook, std::string_view extension,
                                         const PrivateDir& dir) {
    const std::filesystem::path csv = dir.make_file(".csv");
    try {
        std::unique_ptr<SheetReader> sheet = open_first_sheet(workbook, extension);
        std::ofstream out(csv, std::ios::binary | std::ios::trunc);
        write_sheet_csv(*sheet, out, dir);
        if (!out) throw Error("CSV write error: could not write " + csv.string());
        out.flush();
        if (!out) throw Error("CSV flush error: could not flush " + csv.string());
    } catch (...) {
        std::error_code ec;
        std::filesystem::remove(csv, ec);
        throw;
    }
    return csv;
}

}  // namespace varnoth::embedded
