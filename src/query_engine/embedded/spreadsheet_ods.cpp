// ods: content.xml of the zip holds every sheet as <table:table>; rows and cells may carry repeat
// counts (a sheet's trailing empty rows are often one row repeated a million times).
#include "common/error.hpp"
#include "query_engine/embedded/spreadsheet.hpp"
#include "query_engine/embedded/spreadsheet_xml.hpp"
#include "query_engine/embedded/spreadsheet_zip.hpp"

#include <pugixml.hpp>

#include <cstdlib>

namespace varnoth::embedded {
namespace {

uint64_t repeat_of(const pugi::xml_node& node, const char* attribute) {
    unsigned n = node.attribute(attribute).as_uint(1);
    return n == 0 ? 1 : n;
}

// Appends the text of a <text:p> to `out`, with <text:s c="n"/> spaces, tabs and line breaks
// expanded; the cell's text stays within what a sheet may hold.
void paragraph_text(const pugi::xml_node& paragraph, std::string& out) {
    walk_below(paragraph, [&](const pugi::xml_node& c) {
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
            out += c.value();
            return false;
        }
        const std::string_view name = c.name();
        if (name == "text:s") {
            const uint64_t spaces = c.attribute("text:c").as_uint(1);
            if (out.size() + spaces > kMaxSheetTextBytes)
                throw Error("Could not read worksheet: a cell holds more than the " + std::to_string(kMaxSheetTextBytes) +
                            " bytes of text a sheet may hold");
            out.append(spaces, ' ');
        } else if (name == "text:tab") {
            out += '\t';
        } else if (name == "text:line-break") {
            out += '\n';
        } else {
            return true;
        }
        return false;
    });
}

std::string ods_cell_text(const pugi::xml_node& cell) {
    std::string_view type = cell.attribute("office:value-type").value();
    if (type == "float" || type == "percentage" || type == "currency") {
        const char* value = cell.attribute("office:value").value();
        char* end = nullptr;
        double number = std::strtod(value, &end);
        return end == value ? std::string(value) : number_text(number);
    }
    if (type == "boolean") return cell.attribute("office:boolean-value").as_bool() ? "true" : "false";
    if (type == "date") return cell.attribute("office:date-value").value();
    if (type == "time") return cell.attribute("office:time-value").value();
    std::string out;
    bool first = true;
    for (auto p : cell.children("text:p")) {
        if (!first) out += '\n';
        first = false;
        paragraph_text(p, out);
    }
    return out;
}

// Rows and cells in document order. Counts are 64 bits wide: repeats of empty rows and cells
// may run past the sheet, but a cell with content there is refused.
struct Walker {
    SheetCells cells;
    uint64_t row = 0;

    void rows(const pugi::xml_node& table) {
        walk_below(table, [&](const pugi::xml_node& node) {
            const std::string_view name = node.name();
            if (name == "table:table-row") add_row(node);
            return name == "table:table-row-group" || name == "table:table-header-rows" || name == "table:table-rows";
        });
    }

    struct Run {
        uint64_t column;
        uint64_t count;
        std::string text;
    };

    void add_row(const pugi::xml_node& node) {
        const uint64_t repeat = repeat_of(node, "table:number-rows-repeated");
        std::vector<Run> runs;  // the cells with content, each with its column repeat
        uint64_t row_cells = 0, row_bytes = 0;
        uint64_t column = 0;
        for (auto cell : node.children()) {
            std::string_view name = cell.name();
            if (name != "table:table-cell" && name != "table:covered-table-cell") continue;
            const uint64_t columns = repeat_of(cell, "table:number-columns-repeated");
            std::string text = ods_cell_text(cell);
            if (!text.empty()) {
                SheetCells::check_position(row + repeat - 1, column + columns - 1);
                cells.expect(columns, columns * text.size());  // the first copy of the row
                row_cells += columns;
                row_bytes += columns * text.size();
                runs.push_back({column, columns, std::move(text)});
            }
            column += columns;
        }
        if (runs.empty()) {
            row += repeat;
            return;
        }
        cells.expect((repeat - 1) * row_cells, (repeat - 1) * row_bytes);  // and its repeats, before any is made
        for (uint64_t r = 0; r < repeat; ++r, ++row)
            for (const Run& run : runs)
                for (uint64_t i = 0; i < run.count; ++i) cells.add_expected(row, run.column + i, run.text);
    }
};

}  // namespace

std::vector<SheetCell> read_ods_first_sheet(const std::filesystem::path& path) {
    Zip z = open_zip(path);
    auto xml = read_entry(z.get(), "content.xml");
    if (!xml) throw Error("Excel error: content.xml is missing");
    pugi::xml_document doc;
    if (!doc.load_buffer_inplace(xml->data(), xml->size())) throw Error("Excel error: content.xml is not XML");
    pugi::xml_node sheet =
        doc.document_element().child("office:body").child("office:spreadsheet").child("table:table");
    if (!sheet) throw Error("Excel file has no sheets");
    Walker walker;
    walker.rows(sheet);
    return std::move(walker.cells).take();
}

}  // namespace varnoth::embedded
