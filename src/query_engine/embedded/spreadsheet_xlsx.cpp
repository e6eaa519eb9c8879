// xlsx / xlsm: a zip of XML parts. The first <sheet> of xl/workbook.xml names, through
// xl/_rels/workbook.xml.rels, the part holding its cells; texts live in xl/sharedStrings.xml.
// Elements are matched by their local names, whatever prefix a writer gives them.
#include "common/ascii_space.hpp"
#include "common/error.hpp"
#include "query_engine/embedded/spreadsheet.hpp"
#include "query_engine/embedded/spreadsheet_xml.hpp"
#include "query_engine/embedded/spreadsheet_zip.hpp"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <vector>

namespace varnoth::embedded {
namespace {

// The relationship id of the first <sheet> of the first <sheets>.
class FirstSheetEntry final : public XmlHandler {
public:
    void start(std::string_view name, const char** attributes) override {
        ++depth_;
        const std::string_view local = local_name(name);
        if (depth_ == 2 && local == "sheets" && !sheets_seen_) {
            sheets_seen_ = in_sheets_ = true;
        } else if (depth_ == 3 && in_sheets_ && local == "sheet" && !rel_id) {
            rel_id.emplace();
            for (const char** a = attributes; a[0]; a += 2) {
                const std::string_view attribute_name = a[0];
                if (attribute_name.size() > 3 && attribute_name.ends_with(":id")) *rel_id = a[1];
            }
        }
    }
    void end() override {
        if (depth_-- == 2) in_sheets_ = false;
    }
    void text(std::string_view) override {}

    std::optional<std::string> rel_id;

private:
    int depth_ = 0;
    bool sheets_seen_ = false, in_sheets_ = false;
};

std::string workbook_target(zip_t* z) {
    FirstSheetEntry entry;
    if (!read_xml_part(z, "xl/workbook.xml", entry)) throw Error("Excel error: xl/workbook.xml is missing");
    if (!entry.rel_id) throw Error("Excel file has no sheets");
    return workbook_part(z, "xl/_rels/workbook.xml.rels", *entry.rel_id, "worksheets/sheet1.xml");
}

// A rich text (<si> or <is>): the text of every <t> in it or in its runs <r>, phonetic runs left
// out. Fed the elements below the rich text's own.
class RichText {
public:
    // `level` is 1 for a child of the rich text's own element.
    void start(std::string_view local, uint64_t level) {
        if (level == 1 + runs_ && skipped_ == 0 && local == "r") {
            ++runs_;
        } else if (level == 1 + runs_ && skipped_ == 0 && local == "t") {
            in_t_ = true;
        } else {
            ++skipped_;
            in_t_ = false;
        }
    }
    void end(uint64_t level) {
        if (skipped_ > 0) {
            --skipped_;
        } else if (in_t_) {
            in_t_ = false;
        } else if (level == runs_) {
            --runs_;
        }
    }
    void text(std::string_view piece) {
        if (in_t_ && skipped_ == 0) append_cell_text(text_, piece);
    }
    std::string take() {
        runs_ = skipped_ = 0;
        in_t_ = false;
        std::string out = std::move(text_);
        text_.clear();
        return out;
    }

private:
    std::string text_;
    uint64_t runs_ = 0;     // open <r> elements, each inside the last
    uint64_t skipped_ = 0;  // open elements that are neither, or are inside a <t>
    bool in_t_ = false;
};

// The shared strings, kept end to end in one text (a string object each would cost more than
// the short texts most of them are).
class SharedStrings final : public XmlHandler {
public:
    void start(std::string_view name, const char**) override {
        ++depth_;
        if (depth_ == 2) {
            in_item_ = local_name(name) == "si";
        } else if (depth_ > 2 && in_item_) {
            item_.start(local_name(name), depth_ - 2);
        }
    }
    void end() override {
        if (depth_ == 2 && in_item_) {
            const std::string text = item_.take();
            budget_.spend(1, text.size());
            text_ += text;
            ends_.push_back(static_cast<uint32_t>(text_.size()));
            in_item_ = false;
        } else if (depth_ > 2 && in_item_) {
            item_.end(depth_ - 2);
        }
        --depth_;
    }
    void text(std::string_view piece) override {
        if (in_item_ && depth_ > 2) item_.text(piece);
    }

    size_t size() const { return ends_.size(); }
    std::string_view operator[](size_t i) const {
        const uint32_t from = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(text_).substr(from, ends_[i] - from);
    }

private:
    SheetBudget budget_{"Excel error: xl/sharedStrings.xml holds"};
    std::string text_;
    std::vector<uint32_t> ends_;  // within 256 MiB by the budget
    RichText item_;
    uint64_t depth_ = 0;
    bool in_item_ = false;
};

[[noreturn]] void throw_outside_sheet(std::string_view what, std::string_view text) {
    throw Error("Could not read worksheet: " + std::string(what) + " " + std::string(text) + " is outside the sheet");
}

// "B12" -> column 1; the row part is ignored (rows come from <row r>).
std::optional<uint64_t> column_of(std::string_view ref) {
    uint64_t column = 0;
    size_t i = 0;
    for (; i < ref.size() && std::isalpha(static_cast<unsigned char>(ref[i])); ++i) {
        column = column * 26 + static_cast<uint64_t>(std::toupper(static_cast<unsigned char>(ref[i])) - 'A' + 1);
        if (column > kMaxSheetColumns) throw_outside_sheet("cell reference", ref);
    }
    if (i == 0) return std::nullopt;
    return column - 1;
}

// <row r="12"> -> row 11; blanks around the number are allowed, as XML attribute readers allow them.
uint64_t row_of(std::string_view r) {
    const std::string_view digits = text::trim_ascii_space(r);
    uint64_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc() || end != digits.data() + digits.size() || number == 0 || number > kMaxSheetRows)
        throw_outside_sheet("row number", r);
    return number - 1;
}

std::string xlsx_cell_text(std::string_view type, const std::string& value, std::string inline_text,
                           const SharedStrings& strings) {
    if (type == "s") {
        size_t index = std::strtoul(value.c_str(), nullptr, 10);
        if (value.empty() || index >= strings.size()) throw Error("Could not read worksheet");
        return std::string(strings[index]);
    }
    if (type == "inlineStr") return inline_text;
    if (type == "str" || type == "d") return value;
    if (type == "b") return value == "1" || value == "true" ? "true" : value.empty() ? "" : "false";
    if (type == "e") return "";
    if (value.empty()) return "";
    char* end = nullptr;
    double number = std::strtod(value.c_str(), &end);
    if (end == value.c_str()) return value;
    return number_text(number);
}

// The cells of <sheetData>: rows <row>, cells <c>, each with its value <v> or inline text <is>.
class SheetPart final : public XmlHandler {
public:
    SheetPart(SheetCells& cells, const SharedStrings& strings) : cells_(cells), strings_(strings) {}

    void start(std::string_view name, const char** attributes) override {
        ++depth_;
        const std::string_view local = local_name(name);
        if (inline_depth_ && depth_ > inline_depth_) {
            inline_text_.start(local, depth_ - inline_depth_);
        } else if (depth_ == 2) {
            in_data_ = local == "sheetData" && !data_seen_;
            data_seen_ = data_seen_ || in_data_;
        } else if (depth_ == 3 && in_data_) {
            in_row_ = local == "row";
            if (!in_row_) return;
            if (const char* r = attribute(attributes, "r")) row_ = row_of(r);
            column_ = 0;
        } else if (depth_ == 4 && in_row_) {
            in_cell_ = local == "c";
            if (!in_cell_) return;
            if (auto ref = column_of(value_or_empty(attribute(attributes, "r")))) column_ = *ref;
            type_ = value_or_empty(attribute(attributes, "t"));
            value_.clear();
            value_seen_ = inline_seen_ = false;
        } else if (depth_ == 5 && in_cell_) {
            if (local == "v" && !value_seen_) value_seen_ = in_value_ = true;
            if (local == "is" && !inline_seen_) {
                inline_seen_ = true;
                inline_depth_ = depth_;
            }
        }
    }

    void end() override {
        if (inline_depth_ && depth_ > inline_depth_) {
            inline_text_.end(depth_ - inline_depth_);
        } else if (depth_ == inline_depth_) {
            inline_depth_ = 0;
        } else if (depth_ == 5) {
            in_value_ = false;
        } else if (depth_ == 4 && in_cell_) {
            cells_.add(row_, column_, xlsx_cell_text(type_, value_, inline_text_.take(), strings_));
            ++column_;
            in_cell_ = false;
        } else if (depth_ == 3 && in_row_) {
            ++row_;
            in_row_ = false;
        } else if (depth_ == 2) {
            in_data_ = false;
        }
        --depth_;
    }

    void text(std::string_view piece) override {
        if (inline_depth_ && depth_ > inline_depth_) inline_text_.text(piece);
        else if (in_value_ && depth_ == 5) append_cell_text(value_, piece);
    }

private:
    static const char* value_or_empty(const char* value) { return value ? value : ""; }

    SheetCells& cells_;
    const SharedStrings& strings_;
    uint64_t depth_ = 0;
    bool data_seen_ = false, in_data_ = false, in_row_ = false, in_cell_ = false, in_value_ = false;
    bool value_seen_ = false, inline_seen_ = false;
    uint64_t inline_depth_ = 0;  // the depth of the open <is>, or 0
    uint64_t row_ = 0, column_ = 0;
    std::string type_, value_;
    RichText inline_text_;
};

class XlsxSheet final : public SheetReader {
public:
    explicit XlsxSheet(const std::filesystem::path& path) : zip_(open_zip(path)) {
        part_ = workbook_target(zip_.get());
        read_xml_part(zip_.get(), "xl/sharedStrings.xml", strings_);
    }

    void list(SheetCells& cells) override {
        SheetPart sheet(cells, strings_);
        if (!read_xml_part(zip_.get(), part_, sheet, "Could not read worksheet: ")) throw Error("Could not read worksheet");
    }

private:
    Zip zip_;
    std::string part_;
    SharedStrings strings_;
};

}  // namespace

std::unique_ptr<SheetReader> open_xlsx_first_sheet(const std::filesystem::path& path) {
    return std::make_unique<XlsxSheet>(path);
}

}  // namespace varnoth::embedded
