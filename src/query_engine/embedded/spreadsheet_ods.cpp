// ods: content.xml of the zip holds every sheet as <table:table>; rows and cells may carry repeat
// counts (a sheet's trailing empty rows are often one row repeated a million times).
#include "common/error.hpp"
#include "query_engine/embedded/spreadsheet.hpp"
#include "query_engine/embedded/spreadsheet_xml.hpp"
#include "query_engine/embedded/spreadsheet_zip.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

namespace varnoth::embedded {
namespace {

// A whole-number attribute: its leading digits, at most 2^32 - 1; nothing readable gives 0, an
// absent attribute `absent`.
uint64_t whole_number(const char* value, uint64_t absent) {
    if (!value) return absent;
    while (*value == ' ' || *value == '\t' || *value == '\n' || *value == '\r') ++value;
    if (*value == '+') ++value;
    uint64_t n = 0;
    for (; *value >= '0' && *value <= '9'; ++value) n = std::min<uint64_t>(n * 10 + (*value - '0'), UINT32_MAX);
    return n;
}

uint64_t repeat_of(const char** attributes, std::string_view name) {
    const uint64_t n = whole_number(attribute(attributes, name), 1);
    return n == 0 ? 1 : n;
}

bool boolean_of(const char* value) {
    return value && (*value == '1' || *value == 't' || *value == 'T' || *value == 'y' || *value == 'Y');
}

std::string text_or_empty(const char* value) { return value ? value : ""; }

// The text of a cell whose type keeps its value in an attribute; nullopt for a text cell, whose
// value is its paragraphs.
std::optional<std::string> typed_cell_text(const char** attributes) {
    const char* value_type = attribute(attributes, "office:value-type");
    const std::string_view type = value_type ? value_type : "";
    if (type == "float" || type == "percentage" || type == "currency") {
        const std::string value = text_or_empty(attribute(attributes, "office:value"));
        char* end = nullptr;
        const double number = std::strtod(value.c_str(), &end);
        return end == value.c_str() ? value : number_text(number);
    }
    if (type == "boolean") return boolean_of(attribute(attributes, "office:boolean-value")) ? "true" : "false";
    if (type == "date") return text_or_empty(attribute(attributes, "office:date-value"));
    if (type == "time") return text_or_empty(attribute(attributes, "office:time-value"));
    return std::nullopt;
}

// Rows and cells of the first table in document order. Row and column counts are 64 bits wide:
// repeats of empty rows and cells may run past the sheet, but a cell with content there is
// refused. One row is held at a time, as runs of cells with content, until its repeat is known
// to fit.
class OdsContent final : public XmlHandler {
public:
    explicit OdsContent(SheetCells& cells) : cells_(cells) {}

    void start(std::string_view name, const char** attributes) override {
        open_.push_back(role_of(open_.empty() ? Role::Document : open_.back(), name, attributes));
    }

    void end() override {
        const Role role = open_.back();
        open_.pop_back();
        if (role == Role::Cell) end_cell();
        if (role == Role::Row) end_row();
    }

    void text(std::string_view piece) override {
        if (!open_.empty() && (open_.back() == Role::Paragraph || open_.back() == Role::Span))
            append_cell_text(cell_text_, piece);
    }

    bool has_table() const { return table_seen_; }

private:
    enum class Role : uint8_t { Document, Root, Body, Spreadsheet, Table, Group, Row, Cell, Paragraph, Span, Other };

    Role role_of(Role parent, std::string_view name, const char** attributes) {
        switch (parent) {
            case Role::Document: return Role::Root;
            case Role::Root: return first(name == "office:body", body_seen_, Role::Body);
            case Role::Body: return first(name == "office:spreadsheet", spreadsheet_seen_, Role::Spreadsheet);
            case Role::Spreadsheet: return first(name == "table:table", table_seen_, Role::Table);
            case Role::Table:
            case Role::Group:
                if (name == "table:table-row") {
                    begin_row(attributes);
                    return Role::Row;
                }
                return name == "table:table-row-group" || name == "table:table-header-rows" || name == "table:table-rows"
                           ? Role::Group
                           : Role::Other;
            case Role::Row:
                if (name != "table:table-cell" && name != "table:covered-table-cell") return Role::Other;
                begin_cell(attributes);
                return Role::Cell;
            case Role::Cell:
                if (name != "text:p" || typed_) return Role::Other;
                if (paragraphs_++ > 0) append_cell_text(cell_text_, 1, '\n');
                return Role::Paragraph;
            case Role::Paragraph:
            case Role::Span:
                // Spaces, tabs and line breaks are elements; any other element is a span of text.
                if (name == "text:s") {
                    append_cell_text(cell_text_, whole_number(attribute(attributes, "text:c"), 1), ' ');
                } else if (name == "text:tab") {
                    append_cell_text(cell_text_, 1, '\t');
                } else if (name == "text:line-break") {
                    append_cell_text(cell_text_, 1, '\n');
                } else {
                    return Role::Span;
                }
                return Role::Other;
            case Role::Other: return Role::Other;
        }
        return Role::Other;
    }

    // Only the first such element counts.
    static Role first(bool matches, bool& seen, Role role) {
        if (!matches || seen) return Role::Other;
        seen = true;
        return role;
    }

    void begin_row(const char** attributes) {
        row_repeat_ = repeat_of(attributes, "table:number-rows-repeated");
        column_ = 0;
        runs_.clear();
        row_cells_ = row_bytes_ = 0;
    }

    void begin_cell(const char** attributes) {
        cell_columns_ = repeat_of(attributes, "table:number-columns-repeated");
        std::optional<std::string> typed = typed_cell_text(attributes);
        typed_ = typed.has_value();
        cell_text_ = typed ? std::move(*typed) : std::string();
        paragraphs_ = 0;
    }

    void end_cell() {
        const uint64_t columns = cell_columns_;
        if (!cell_text_.empty()) {
            SheetCells::check_position(row_ + row_repeat_ - 1, column_ + columns - 1);
            cells_.expect(columns, columns * cell_text_.size());  // the first copy of the row
            row_cells_ += columns;
            row_bytes_ += columns * cell_text_.size();
            runs_.push_back({column_, columns, std::move(cell_text_)});
            cell_text_.clear();
        }
        column_ += columns;
    }

    void end_row() {
        if (runs_.empty()) {
            row_ += row_repeat_;
            return;
        }
        cells_.expect((row_repeat_ - 1) * row_cells_, (row_repeat_ - 1) * row_bytes_);  // its repeats, before any
        for (uint64_t r = 0; r < row_repeat_; ++r, ++row_)
            for (const Run& run : runs_)
                for (uint64_t i = 0; i < run.count; ++i) cells_.add_expected(row_, run.column + i, run.text);
        runs_.clear();
    }

    struct Run {
        uint64_t column;
        uint64_t count;
        std::string text;
    };

    SheetCells& cells_;
    std::vector<Role> open_;  // as deep as the part nests, which the reader bounds
    bool body_seen_ = false, spreadsheet_seen_ = false, table_seen_ = false;
    uint64_t row_ = 0, row_repeat_ = 1, column_ = 0, cell_columns_ = 1;
    std::vector<Run> runs_;  // the cells with content of the open row, each with its column repeat
    uint64_t row_cells_ = 0, row_bytes_ = 0;
    std::string cell_text_;
    bool typed_ = false;
    uint64_t paragraphs_ = 0;
};

class OdsSheet final : public SheetReader {
public:
    explicit OdsSheet(const std::filesystem::path& path) : zip_(open_zip(path)) {
        if (!ZipPart::open(zip_.get(), "content.xml")) throw Error("Excel error: content.xml is missing");
    }

    void list(SheetCells& cells) override {
        OdsContent content(cells);
        read_xml_part(zip_.get(), "content.xml", content);
        if (!content.has_table()) throw Error("Excel file has no sheets");
    }

private:
    Zip zip_;
};

}  // namespace

std::unique_ptr<SheetReader> open_ods_first_sheet(const std::filesystem::path& path) {
    return std::make_unique<OdsSheet>(path);
}

}  // namespace varnoth::embedded
