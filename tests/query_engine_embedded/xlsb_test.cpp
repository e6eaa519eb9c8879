// xlsb workbooks: no Debian tool writes them, so the fixtures are zips of hand-written binary
// records. Covers shared and inline texts, RK and real numbers, booleans, blanks, errors, formula
// results, unknown records, and malformed parts.
#include "embedded_fixtures.hpp"
#include "query_engine/embedded/local_file_engine.hpp"
#include "query_engine/embedded/spreadsheet.hpp"
#include "support/error_of.hpp"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstring>
#include <map>
#include <sstream>

namespace varnoth {
namespace {

using testing::TempFolder;

// ---- writing records ----------------------------------------------------------------------------

std::string grouped(uint32_t v) {  // 7 bits a byte, low group first
    std::string out;
    do {
        auto b = static_cast<char>(v & 0x7F);
        v >>= 7;
        out += v ? static_cast<char>(b | 0x80) : b;
    } while (v);
    return out;
}

std::string record(uint32_t type, const std::string& data) { return grouped(type) + grouped(data.size()) + data; }

std::string u32(uint32_t v) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

std::string f64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return u32(static_cast<uint32_t>(bits)) + u32(static_cast<uint32_t>(bits >> 32));
}

std::string wide(const std::u16string& text) {
    std::string out = u32(static_cast<uint32_t>(text.size()));
    for (char16_t c : text) out += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    return out;
}

// A cell record: column, style and flags, then the value.
std::string cell(uint32_t type, uint32_t column, const std::string& value = "") {
    return record(type, u32(column) + u32(0) + value);
}
std::string row(uint32_t index) { return record(0, u32(index) + u32(0) + std::string(17, '\0')); }
std::string rk_int(int32_t v, bool hundredths = false) { return u32(static_cast<uint32_t>(v) << 2 | 2 | hundredths); }
const std::string kFormulaTail = std::string("\x00\x00", 2) + u32(0);  // flags and an empty formula

std::string sheet_record(const std::u16string& rel_id, const std::u16string& name) {
    return record(156, u32(0) + u32(1) + wide(rel_id) + wide(name));
}

const std::string kWorkbook = record(131, "") + record(143, "") + sheet_record(u"rId7", u"Data") +
                              sheet_record(u"rId8", u"Other") + record(144, "") + record(132, "");
const std::string kRels =
    R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId8" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.bin"/>)"
    R"(<Relationship Id="rId7" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet2.bin"/>)"
    R"(</Relationships>)";
const std::string kNoFlags(1, '\0');  // a plain string: no rich-text runs, no phonetic text
const std::string kSharedStrings = record(159, u32(3) + u32(3)) + record(19, kNoFlags + wide(u"name")) +
                                   record(19, kNoFlags + wide(u"say \"hi\", twice")) +
                                   record(19, kNoFlags + wide(u"Zo\u00eb \U0001F986")) + record(160, "");

// Used range B2:D6 of the first sheet (part sheet2.bin, through its relationship).
const std::string kSheet =
    record(129, "") + record(148, std::string(16, '\0')) + record(145, "") +  // unknown records are skipped
    row(1) + cell(7, 1, u32(0)) + cell(6, 2, wide(u"qty")) + cell(6, 3, wide(u"flag")) +
    row(2) + cell(7, 1, u32(1)) + cell(2, 2, rk_int(3)) + cell(4, 3, "\x01") +
    row(3) + cell(7, 1, u32(2)) + cell(2, 2, u32(0x3FD00000)) /* 0.25 */ + cell(3, 3, "\x07") /* #DIV/0! */ +
    row(4) + cell(1, 1) + cell(2, 2, rk_int(-1234, true)) + cell(5, 3, f64(1e20)) +
    row(5) + cell(8, 1, wide(u"f") + kFormulaTail) + cell(9, 2, f64(-7.5) + kFormulaTail) +
    cell(10, 3, std::string("\x00", 1) + kFormulaTail) + record(146, "");

using Parts = std::map<std::string, std::string>;

Parts good_parts() {
    return {{"xl/workbook.bin", kWorkbook},
            {"xl/_rels/workbook.bin.rels", kRels},
            {"xl/sharedStrings.bin", kSharedStrings},
            {"xl/worksheets/sheet1.bin", record(145, "") + row(0) + cell(6, 0, wide(u"other"))},
            {"xl/worksheets/sheet2.bin", kSheet}};
}

void write_zip(const std::filesystem::path& path, const Parts& parts) {
    int code = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(z, nullptr);
    for (const auto& [name, bytes] : parts) {
        zip_source_t* source = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
        ASSERT_GE(zip_file_add(z, name.c_str(), source, ZIP_FL_OVERWRITE), 0) << name;
    }
    ASSERT_EQ(zip_close(z), 0);  // the buffers are read here, while `parts` is still alive
}

std::string csv_of(const std::filesystem::path& path) {
    std::ostringstream out;
    embedded::write_sheet_csv(*embedded::open_xlsb_first_sheet(path), out, embedded::PrivateDir());
    return out.str();
}

std::string error_of(const std::filesystem::path& path) {
    return testing::error_of([&] { csv_of(path); });
}

// ---- tests --------------------------------------------------------------------------------------

TEST(Xlsb, FirstSheetBecomesCsvWithEveryKindOfCell) {
    TempFolder folder;
    write_zip(folder / "book.xlsb", good_parts());
    EXPECT_EQ(csv_of(folder / "book.xlsb"),
              "name,qty,flag\r\n"
              "\"say \"\"hi\"\", twice\",3,true\r\n"
              "Zo\u00eb \U0001F986,0.25,\r\n"
              ",-12.34,100000000000000000000\r\n"
              "f,-7.5,false\r\n");
}

TEST(Xlsb, UpperCaseWorkbookLoadsAsATableOfTheFolder) {
    TempFolder folder;
    write_zip(folder / "BOOK.XLSB", good_parts());
    LocalFileEngine engine(folder.path());
    ::testing::internal::CaptureStdout();
    std::vector<std::string> tables = engine.discover_and_load_files();
    const std::string output = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(tables, std::vector<std::string>{"BOOK"}) << output;
    EXPECT_EQ(testing::rows_json(engine.execute_query("SELECT name, qty, flag FROM book")).dump(),
              R"([["say \"hi\", twice",3.0,"true"],["Zoë 🦆",0.25,null],[null,-12.34,"100000000000000000000"],)"
              R"(["f",-7.5,"false"]])");
}

TEST(Xlsb, BrokenWorkbooksFailWithClearErrors) {
    const std::string truncated_cell = record(145, "") + row(0) + cell(5, 0, "\x01\x02\x03");
    const std::string past_end = record(145, "") + row(0) + grouped(6) + grouped(40) + u32(0);
    const struct {
        const char* name;
        std::string part;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"cell shorter than its value", "xl/worksheets/sheet2.bin", truncated_cell, "Could not read worksheet"},
        {"record past the end", "xl/worksheets/sheet2.bin", past_end, "Could not read worksheet"},
        {"type of three bytes", "xl/worksheets/sheet2.bin", "\x80\x80\x01\x00", "Could not read worksheet"},
        {"shared string out of range", "xl/worksheets/sheet2.bin", row(0) + cell(7, 0, u32(3)),
         "Could not read worksheet"},
        {"row past the sheet's limit", "xl/worksheets/sheet2.bin", row(1u << 20) + cell(6, 0, wide(u"x")),
         "Could not read worksheet"},
        {"text longer than its record", "xl/worksheets/sheet2.bin", row(0) + cell(6, 0, u32(50) + "ab"),
         "Could not read worksheet"},
        {"no sheet records", "xl/workbook.bin", record(131, "") + record(132, ""), "Excel file has no sheets"},
        {"truncated workbook", "xl/workbook.bin", record(156, u32(0) + u32(1) + u32(9)),
         "Excel error: xl/workbook.bin: text runs past the end of its record"},
        {"truncated shared strings", "xl/sharedStrings.bin", record(19, kNoFlags + wide(u"ok")) + "\x13\x7f",
         "Excel error: xl/sharedStrings.bin: record 19 runs past the end"},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        Parts parts = good_parts();
        parts[c.part] = c.bytes;
        write_zip(folder / "bad.xlsb", parts);
        EXPECT_EQ(error_of(folder / "bad.xlsb"), c.error) << c.name;
    }

    Parts no_workbook = good_parts();
    no_workbook.erase("xl/workbook.bin");
    write_zip(folder / "bad.xlsb", no_workbook);
    EXPECT_EQ(error_of(folder / "bad.xlsb"), "Excel error: xl/workbook.bin is missing");

    testing::write_text(folder / "text.xlsb", "not a zip");
    EXPECT_EQ(error_of(folder / "text.xlsb").rfind("Excel error: ", 0), 0u) << error_of(folder / "text.xlsb");
}

}  // namespace
}  // namespace varnoth
