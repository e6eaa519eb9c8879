// One part of a workbook with the zip layer skipped: the input replaces the part the first byte picks
// in a small workbook that is otherwise sound, so mutations reach the XML walk (or the xlsb record
// walk) instead of breaking the archive. The workbook is read as mounting it reads it.
#include "query_engine/embedded/spreadsheet.hpp"
#include "support/fuzz_input.hpp"
#include "support/stored_zip.hpp"

#include <iterator>
#include <system_error>

using namespace varnoth;

namespace {

// Both namespace strings are joined into the part texts at run time. kRel serves twice: as the
// workbook's r: namespace and as the stem of the relationship type in rels().
const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Holds the single relationship rId1, the id the xlsx and xlsb workbook parts give their one
// sheet; a different id here would leave the sheet unresolved. The target is relative to xl/, so
// "worksheets/sheet1.xml" names the part xl/worksheets/sheet1.xml.
std::string rels(const std::string& target) {
    return R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
           R"(<Relationship Id="rId1" Type=")" + kRel + R"(/worksheet" Target=")" + target + R"("/></Relationships>)";
}

// The sheet mixes cell kinds so that a mutated part still meets each of them: shared strings by
// index (A2 holds 1, the second entry, whose two runs join to "ab"), an inline string, a number
// and a boolean. Row 2 has three cells to row 1's two, so the used range is wider than the first
// row.
fuzz::Parts xlsx() {
    return {{"xl/workbook.xml", "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel +
                                    "\"><sheets><sheet name=\"s\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
            {"xl/_rels/workbook.xml.rels", rels("worksheets/sheet1.xml")},
            {"xl/sharedStrings.xml", "<sst xmlns=\"" + kMain + "\"><si><t>name</t></si><si><r><t>a</t></r><r><t>b</t></r></si></sst>"},
            {"xl/worksheets/sheet1.xml",
             "<worksheet xmlns=\"" + kMain + "\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c>"
             "<c r=\"B1\" t=\"inlineStr\"><is><t>qty</t></is></c></row><row r=\"2\"><c r=\"A2\" t=\"s\"><v>1</v></c>"
             "<c r=\"B2\"><v>2.5</v></c><c r=\"C2\" t=\"b\"><v>1</v></c></row></sheetData></worksheet>"}};
}

// The second row element carries both repeat counts, so its one cell stands for two rows of two
// cells, each with "a", two spaces and "b".
fuzz::Parts ods() {
    return {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
            {"content.xml",
             R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
             R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" )"
             R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:spreadsheet>)"
             R"(<table:table table:name="s"><table:table-row><table:table-cell office:value-type="string">)"
             R"(<text:p>name</text:p></table:table-cell><table:table-cell office:value-type="float" office:value="3"/>)"
             R"(</table:table-row><table:table-row table:number-rows-repeated="2"><table:table-cell )"
             R"(table:number-columns-repeated="2" office:value-type="string"><text:p>a<text:s text:c="2"/>b</text:p>)"
             R"(</table:table-cell></table:table-row></table:table></office:spreadsheet></office:body>)"
             R"(</office:document-content>)"}};
}

// xlsb records: type and size in 7-bit groups, low group first; texts a count of UTF-16 units.
std::string grouped(uint32_t value) {
    std::string out;
    // The test comes after the body so that zero, the type of a row record, still gives one byte.
    do {
        // The high bit says that another group follows. For 156 the low group is 0x1C with 1 left
        // over, giving 0x9C and then 0x01.
        const char low = static_cast<char>(value & 0x7F);
        value >>= 7;
        out += static_cast<char>(value ? low | 0x80 : low);
    } while (value);
    return out;
}
// The size counts the data alone, without the type and size bytes before it.
std::string record(uint32_t type, const std::string& data) { return grouped(type) + grouped(static_cast<uint32_t>(data.size())) + data; }
// The braces build the string from four chars, so zero bytes are kept: u32(1) is 01 00 00 00 on
// any host.
std::string u32(uint32_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)}; }
// Right for ASCII only, since every char gets a zero high byte. "qty" gives a count of 3 and six
// bytes of text, ten in all.
std::string wide(const std::string& ascii) {
    std::string out = u32(static_cast<uint32_t>(ascii.size()));
    for (char c : ascii) out += std::string{c, '\0'};
    return out;
}

// A cell's data starts with its column and names no row, so each row record has to come before its
// cells. The last cell's bytes are given with their length because the literal starts with NUL and
// would otherwise read as empty.
fuzz::Parts xlsb() {
    const std::string row = record(0, u32(0) + u32(0) + std::string(17, '\0'));
    const std::string next_row = record(0, u32(1) + u32(0) + std::string(17, '\0'));
    return {{"xl/workbook.bin", record(156, u32(0) + u32(1) + wide("rId1") + wide("s"))},
            {"xl/_rels/workbook.bin.rels", rels("worksheets/sheet1.bin")},
            {"xl/sharedStrings.bin", record(19, std::string(1, '\0') + wide("name")) + record(19, std::string(1, '\0') + wide("x"))},
            {"xl/worksheets/sheet1.bin", row + record(7, u32(0) + u32(0) + u32(0)) + record(6, u32(1) + u32(0) + wide("qty")) +
                                             next_row + record(7, u32(0) + u32(0) + u32(1)) + record(2, u32(1) + u32(0) + u32(0x0A)) +
                                             record(5, u32(2) + u32(0) + std::string("\0\0\0\0\0\0\xf8\x3f", 8))}};
}

// The part has to match a name in the workbook's list exactly; otherwise nothing is replaced and
// the sound workbook is read whatever the input.
struct Road {
    const char* extension;
    fuzz::Parts (*workbook)();
    const char* part;  // replaced by the input
};

// The pick is an index into this table, so a row inserted or moved changes which part an existing
// input replaces.
const Road kRoads[] = {
    {"xlsx", xlsx, "xl/worksheets/sheet1.xml"}, {"xlsx", xlsx, "xl/sharedStrings.xml"},
    {"xlsx", xlsx, "xl/workbook.xml"},          {"xlsx", xlsx, "xl/_rels/workbook.xml.rels"},
    {"ods", ods, "content.xml"},                {"xlsb", xlsb, "xl/worksheets/sheet1.bin"},
    {"xlsb", xlsb, "xl/sharedStrings.bin"},     {"xlsb", xlsb, "xl/workbook.bin"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Made once for the process and shared by every input, which is why each CSV is removed after
    // its read.
    static const embedded::PrivateDir out("varnoth-fuzz-csv-");
    const fuzz::Road pick = fuzz::pick_road(fuzz::as_text(data, size), std::size(kRoads));
    const Road& road = kRoads[pick.pick];
    // Built anew for each input, so one input's replacement never carries over into the next.
    fuzz::Parts parts = road.workbook();
    for (auto& [name, bytes] : parts)
        if (name == road.part) bytes = std::string(pick.rest);
    // The name is the same for each format, so the reader is told the format by the road's
    // extension.
    const std::filesystem::path book = fuzz::scratch_folder() / "input.zip";
    fuzz::write_stored_zip(book, parts);
    fuzz::read_or_refused([&] {
        const std::filesystem::path csv = embedded::spreadsheet_to_csv(book, road.extension, out);
        // With an error code the removal does not throw, so a failed clean-up is not taken for the
        // reader refusing the workbook.
        std::error_code ec;
        std::filesystem::remove(csv, ec);
    });
    return 0;
}
