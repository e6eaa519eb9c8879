// xlsx / xlsm: a zip of XML parts. The first <sheet> of xl/workbook.xml names, through
// xl/_rels/workbook.xml.rels, the part holding its cells; texts live in xl/sharedStrings.xml.
#include "common/ascii_space.hpp"
#include "common/error.hpp"
#include "query_engine/embedded/spreadsheet.hpp"
#include "query_engine/embedded/spreadsheet_xml.hpp"
#include "query_engine/embedded/spreadsheet_zip.hpp"

#include <pugixml.hpp>

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <optional>

namespace varnoth::embedded {
namespace {

std::string_view local_name(const pugi::xml_node& node) {
    std::string_view name = node.name();
    size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_node child(const pugi::xml_node& node, std::string_view name) {
    for (auto c : node.children())
        if (local_name(c) == name) return c;
    return {};
}

// Every <t> text under `node` and its runs <r>, leaving out phonetic runs.
std::string run_text(const pugi::xml_node& node) {
    std::string out;
    walk_below(node, [&](const pugi::xml_node& c) {
        const std::string_view name = local_name(c);
        if (name == "t") out += c.text().get();
        return name == "r";
    });
    return out;
}

std::string workbook_target(zip_t* z) {
    auto workbook_xml = read_entry(z, "xl/workbook.xml");
    if (!workbook_xml) throw Error("Excel error: xl/workbook.xml is missing");
    pugi::xml_document workbook;
    if (!workbook.load_buffer(workbook_xml->data(), workbook_xml->size()))
        throw Error("Excel error: xl/workbook.xml is not XML");
    pugi::xml_node sheet = child(child(workbook.document_element(), "sheets"), "sheet");
    if (!sheet) throw Error("Excel file has no sheets");
    std::string rel_id;
    for (auto a : sheet.attributes()) {
        std::string_view name = a.name();
        if (name == "r:id" || (name.size() > 3 && name.substr(name.size() - 3) == ":id")) rel_id = a.value();
    }
    return workbook_part(z, "xl/_rels/workbook.xml.rels", rel_id, "worksheets/sheet1.xml");
}

std::vector<std::string> xlsx_shared_strings(zip_t* z) {
    std::vector<std::string> out;
    auto xml = read_entry(z, "xl/sharedStrings.xml");
    if (!xml) return out;
    pugi::xml_document doc;
    if (!doc.load_buffer_inplace(xml->data(), xml->size()))
        throw Error("Excel error: xl/sharedStrings.xml is not XML");
    SheetBudget budget("Excel error: xl/sharedStrings.xml holds");
    for (auto si : doc.document_element().children()) {
        if (local_name(si) != "si") continue;
        out.push_back(run_text(si));
        budget.spend(1, out.back().size());
    }
    return out;
}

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

std::string xlsx_cell_text(const pugi::xml_node& c, const std::vector<std::string>& strings) {
    std::string_view type = c.attribute("t").value();
    std::string value = child(c, "v").text().get();
    if (type == "s") {
        size_t index = std::strtoul(value.c_str(), nullptr, 10);
        if (value.empty() || index >= strings.size()) throw Error("Could not read worksheet");
        return strings[index];
    }
    if (type == "inlineStr") return run_text(child(c, "is"));
    if (type == "str" || type == "d") return value;
    if (type == "b") return value == "1" || value == "true" ? "true" : value.empty() ? "" : "false";
    if (type == "e") return "";
    if (value.empty()) return "";
    char* end = nullptr;
    double number = std::strtod(value.c_str(), &end);
    if (end == value.c_str()) return value;
    return number_text(number);
}

}  // namespace

std::vector<SheetCell> read_xlsx_first_sheet(const std::filesystem::path& path) {
    Zip z = open_zip(path);
    const std::string part = workbook_target(z.get());
    const std::vector<std::string> strings = xlsx_shared_strings(z.get());
    auto xml = read_entry(z.get(), part);
    pugi::xml_document doc;
    if (!xml || !doc.load_buffer_inplace(xml->data(), xml->size())) throw Error("Could not read worksheet");

    SheetCells cells;
    uint64_t row_index = 0;
    for (auto row : child(doc.document_element(), "sheetData").children()) {
        if (local_name(row) != "row") continue;
        if (auto r = row.attribute("r")) row_index = row_of(r.value());
        uint64_t column = 0;
        for (auto c : row.children()) {
            if (local_name(c) != "c") continue;
            if (auto ref = column_of(c.attribute("r").value())) column = *ref;
            cells.add(row_index, column, xlsx_cell_text(c, strings));
            ++column;
        }
        ++row_index;
    }
    return std::move(cells).take();
}

}  // namespace varnoth::embedded
