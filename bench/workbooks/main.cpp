// Large workbooks against the same data as CSV, in one run: a 600,000-row sheet of 12 columns
// (numbers, texts shared and unique, booleans, sparse notes) written as CSV, as xlsx the way a
// spreadsheet program exports it (shared strings, styles, spans) and as ods likewise. Each is
// mounted as the only file of a folder and asked a first query, in a fresh process of its own so
// its peak resident memory (VmHWM) is its own; best of three rounds, the formats taking turns.
// Prints RESULT workbook_xlsx_mount_ratio, workbook_ods_mount_ratio (time over the CSV's) and
// RESULT workbook_xlsx_peak_ratio, workbook_ods_peak_ratio (peak memory over the CSV's), with the
// figures themselves. `workbooks ROWS` writes that many rows instead; `workbooks write ROWS FOLDER`
// only writes the three files into FOLDER, to look at or profile.
#include "common/child_process.hpp"
#include "query_engine/embedded/local_file_engine.hpp"
#include "query_engine/embedded/private_dir.hpp"

#include <zip.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace varnoth;
using Clock = std::chrono::steady_clock;
// Each format is measured this many times and its lowest figures are kept.
constexpr int kRounds = 3;
// row_values must return exactly this many values, in kHeader's order. The sheets also spell the
// width out as "L", "1:12" and "12" in their markup, so a new column has to be added there too.
constexpr int kColumns = 12;

// Used by the parent and the measuring child alike. In the child the non-zero exit is what tells
// measure that the mount failed.
[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "workbooks: %s\n", why.c_str());
    std::exit(1);
}

// ---- the data -----------------------------------------------------------------------------------

struct Value {
    // Decides the cell markup in the two workbook formats. The CSV writer ignores it and writes
    // only the text.
    enum Kind { Number, Text, Boolean, Empty } kind;
    std::string text;  // as the CSV and the sheets' cells hold it
};

std::string shortest(double v) {
    char buf[64];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed).ptr);
}

// "order" is an SQL keyword, which is why mount_and_query has to quote it.
const char* const kHeader[kColumns] = {"id",    "order", "customer", "region", "product", "qty",
                                       "price", "discount", "total", "paid", "ship_day", "note"};
const char* const kRegions[] = {"North", "South", "East", "West", "Central", "Coast", "Hills", "Islands"};

// Computed from i alone, so the three writers can each generate the rows again and still hold the
// same data without keeping it in memory. For i = 6 the quantity is 7, the price 1.5, the total
// 10.5, the region "Hills" and paid is true.
std::vector<Value> row_values(int i) {
    const int qty = i % 50 + 1;
    const double price = (i % 4000) * 0.25;
    char order[32];
    std::snprintf(order, sizeof order, "ORD-%07d", i);
    // The order number differs in every row, while regions and products repeat, so the shared
    // string table meets both kinds of text. Notes appear on even rows only, and their comma makes
    // the CSV writer quote them.
    return {{Value::Number, std::to_string(i)},
            {Value::Text, order},
            {Value::Text, "Customer " + std::to_string(i * 7919 % 1000)},
            {Value::Text, kRegions[i % 8]},
            {Value::Text, "Product " + std::to_string(i * 31 % 200)},
            {Value::Number, std::to_string(qty)},
            {Value::Number, shortest(price)},
            {Value::Number, shortest((i % 20) * 0.05)},
            {Value::Number, shortest(qty * price)},
            {Value::Boolean, i % 3 == 0 ? "true" : "false"},
            {Value::Number, std::to_string(45000 + i % 365)},
            i % 2 ? Value{Value::Empty, ""} : Value{Value::Text, "note " + std::to_string(i % 97) + ", checked"}};
}

// Works character by character on the input, so the ampersands it adds are not escaped a second
// time: "a<b" becomes "a&lt;b".
std::string xml_escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

// Only a field holding a comma, a quote or a newline is wrapped, so "note 6, checked" gets quotes
// and "North" does not.
std::string csv_field(const std::string& s) {
    return s.find_first_of(",\"\n") == std::string::npos ? s : "\"" + s + "\"";
}

// One letter is enough for columns 0 to 25. The twelve used here run from A to L.
std::string column_letter(int c) { return std::string(1, static_cast<char>('A' + c)); }

// ---- the files ----------------------------------------------------------------------------------

void write_csv(const std::filesystem::path& path, int rows) {
    // Binary mode keeps the "\r\n" written below exactly as it is on every platform.
    std::ofstream out(path, std::ios::binary);
    for (int c = 0; c < kColumns; ++c) out << (c ? "," : "") << kHeader[c];
    out << "\r\n";
    // Data rows count from 1 to `rows` inclusive, as in the workbooks, where index 0 is the
    // header.
    for (int i = 1; i <= rows; ++i) {
        const std::vector<Value> values = row_values(i);
        // An empty value still gets its separator, so odd rows end in a comma and keep twelve
        // fields.
        for (int c = 0; c < kColumns; ++c) out << (c ? "," : "") << csv_field(values[c].text);
        out << "\r\n";
    }
}

// Parts are written to files first and zipped from there, so no part is held whole.
class ZipWriter {
public:
    // The parts go into a folder beside the target, such as "orders.xlsx.parts", which close
    // removes again. An archive already at the path is replaced.
    explicit ZipWriter(const std::filesystem::path& path) : dir_(path.parent_path() / (path.filename().string() + ".parts")) {
        std::filesystem::create_directories(dir_);
        int code = 0;
        zip_ = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
        if (!zip_) die("cannot create " + path.string());
    }
    // Part files are named by their position, since archive names contain slashes: the second part
    // asked for is file "2" whatever its name. The returned stream must be closed before close()
    // runs, or the end of the part may still be in its buffer.
    std::ofstream part(const std::string& name) {
        names_.push_back(name);
        const std::filesystem::path file = dir_ / std::to_string(names_.size());
        return std::ofstream(file, std::ios::binary);
    }
    // Adds the parts in the order they were asked for, finding each file by the number part gave
    // it.
    void close() {
        for (size_t i = 0; i < names_.size(); ++i) {
            const std::string file = (dir_ / std::to_string(i + 1)).string();
            // Start 0 and length -1 take the whole file. Only the source is registered here; the
            // contents are read when the archive is closed.
            zip_source_t* source = zip_source_file(zip_, file.c_str(), 0, -1);
            const zip_int64_t index = source ? zip_file_add(zip_, names_[i].c_str(), source, 0) : -1;
            if (index < 0) die("cannot add " + names_[i]);
            // Stored without compression for the mimetype, as the format asks; the rest deflated.
            zip_set_file_compression(zip_, index, names_[i] == "mimetype" ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 1);
        }
        // This is where libzip reads the parts and writes the archive, so their folder may be
        // removed only afterwards. A successful close also frees the handle, so the writer cannot
        // be used again.
        if (zip_close(zip_) != 0) die("cannot write the zip");
        std::filesystem::remove_all(dir_);
    }

private:
    std::filesystem::path dir_;
    zip_t* zip_;
    std::vector<std::string> names_;
};

// The namespaces must be the same text in every part that uses them. kRel also serves as the start
// of the worksheet relationship's type.
constexpr const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Streams the sheet row by row and gathers the distinct texts on the way, so memory grows with the
// distinct texts and not with the cells.
void write_xlsx(const std::filesystem::path& path, int rows) {
    ZipWriter zip(path);
    zip.part("[Content_Types].xml")
        << R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        << R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        << R"(<Default Extension="xml" ContentType="application/xml"/></Types>)";
    zip.part("xl/workbook.xml") << R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                                << "<workbook xmlns=\"" << kMain << "\" xmlns:r=\"" << kRel << "\">"
                                << R"(<sheets><sheet name="orders" sheetId="1" r:id="rId1"/></sheets></workbook>)";
    // The workbook names its sheet by rId1, and this part maps that id to the file. The target is
    // relative to the xl folder, so it points to xl/worksheets/sheet1.xml.
    zip.part("xl/_rels/workbook.xml.rels")
        << R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        << R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        << "<Relationship Id=\"rId1\" Type=\"" << kRel << "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
        << "</Relationships>";

    // `order` points at the map's own keys instead of copying them. That holds because std::map
    // never moves its elements as it grows.
    std::map<std::string, int> shared;
    std::vector<const std::string*> order;
    auto index_of = [&](const std::string& text) {
        // The size before insertion is the next free index, and a text already present keeps its
        // old one. The twelve headers take 0 to 11, so the first order number gets 12.
        auto [at, added] = shared.emplace(text, static_cast<int>(shared.size()));
        if (added) order.push_back(&at->first);
        return at->second;
    };
    {
        // The block ends the stream's life, so the sheet is complete on disk before the archive is
        // closed.
        std::ofstream sheet = zip.part("xl/worksheets/sheet1.xml");
        sheet << R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
              << "<worksheet xmlns=\"" << kMain << "\" xmlns:r=\"" << kRel
              << R"(" xmlns:x14ac="http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac">)"
              << "<dimension ref=\"A1:L" << rows + 1 << "\"/><sheetData>";
        // Index 0 is the header and lands in sheet row 1, so data row i is sheet row i + 1. That
        // is why the dimension above ends at rows + 1.
        for (int i = 0; i <= rows; ++i) {
            const std::string r = std::to_string(i + 1);
            sheet << "<row r=\"" << r << R"(" spans="1:12" x14ac:dyDescent="0.25">)";
            // The header has no values: its cells come from kHeader, and the empty vector is never
            // indexed.
            const std::vector<Value> values = i == 0 ? std::vector<Value>{} : row_values(i);
            for (int c = 0; c < kColumns; ++c) {
                const Value v = i == 0 ? Value{Value::Text, kHeader[c]} : values[c];
                const std::string ref = column_letter(c) + r;
                switch (v.kind) {
                    // Nothing is written for an empty cell. The other cells carry their own
                    // reference, so the gap does not shift them.
                    case Value::Empty: break;
                    // The cell holds an index into the shared strings, not the text.
                    case Value::Text: sheet << "<c r=\"" << ref << "\" t=\"s\"><v>" << index_of(v.text) << "</v></c>"; break;
                    case Value::Boolean:
                        sheet << "<c r=\"" << ref << "\" s=\"2\" t=\"b\"><v>" << (v.text == "true" ? 1 : 0) << "</v></c>";
                        break;
                    case Value::Number: sheet << "<c r=\"" << ref << "\" s=\"1\"><v>" << v.text << "</v></c>"; break;
                }
            }
            sheet << "</row>";
        }
        sheet << R"(</sheetData><pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/></worksheet>)";
    }
    {
        // Written after the sheet because only the loop above fills `order`. Walking it in
        // sequence puts each text at the position its cells refer to.
        std::ofstream strings = zip.part("xl/sharedStrings.xml");
        strings << R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)" << "<sst xmlns=\"" << kMain
                << "\" count=\"" << order.size() << "\" uniqueCount=\"" << order.size() << "\">";
        for (const std::string* s : order) strings << "<si><t>" << xml_escaped(*s) << "</t></si>";
        strings << "</sst>";
    }
    zip.close();
}

// Writes the same rows as write_xlsx, but with each text in its own cell, so no table of strings
// is kept.
void write_ods(const std::filesystem::path& path, int rows) {
    ZipWriter zip(path);
    // This has to stay the first part asked for: the format expects the mimetype as the archive's
    // first entry, and close adds parts in sequence.
    zip.part("mimetype") << "application/vnd.oasis.opendocument.spreadsheet";
    zip.part("META-INF/manifest.xml")
        << R"(<?xml version="1.0" encoding="UTF-8"?><manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.3">)"
        << R"(<manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.spreadsheet"/>)"
        << R"(<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/></manifest:manifest>)";
    std::ofstream content = zip.part("content.xml");
    content << R"(<?xml version="1.0" encoding="UTF-8"?>)"
            << R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
            << R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" )"
            << R"(xmlns:calcext="urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0" office:version="1.3">)"
            << R"(<office:body><office:spreadsheet><table:table table:name="orders" table:style-name="ta1">)"
            << R"(<table:table-column table:style-name="co1" table:number-columns-repeated="12" table:default-cell-style-name="Default"/>)";
    for (int i = 0; i <= rows; ++i) {
        content << R"(<table:table-row table:style-name="ro1">)";
        const std::vector<Value> values = i == 0 ? std::vector<Value>{} : row_values(i);
        for (int c = 0; c < kColumns; ++c) {
            const Value v = i == 0 ? Value{Value::Text, kHeader[c]} : values[c];
            switch (v.kind) {
                // Cells here have no reference and take their column from their order, so an empty
                // one must still be written or later cells would move left.
                case Value::Empty: content << "<table:table-cell/>"; break;
                case Value::Text:
                    content << R"(<table:table-cell office:value-type="string" calcext:value-type="string"><text:p>)"
                            << xml_escaped(v.text) << "</text:p></table:table-cell>";
                    break;
                // The value appears twice, as the typed attribute in lower case and as the
                // displayed text in capitals.
                case Value::Boolean:
                    content << R"(<table:table-cell table:style-name="ce1" office:value-type="boolean" office:boolean-value=")"
                            << v.text << R"(" calcext:value-type="boolean"><text:p>)" << (v.text == "true" ? "TRUE" : "FALSE")
                            << "</text:p></table:table-cell>";
                    break;
                // The attribute holds the number a reader should use, and the paragraph holds what
                // a spreadsheet would display. Both take the CSV's text.
                case Value::Number:
                    content << R"(<table:table-cell office:value-type="float" office:value=")" << v.text
                            << R"(" calcext:value-type="float"><text:p>)" << v.text << "</text:p></table:table-cell>";
                    break;
            }
        }
        content << "</table:table-row>";
    }
    content << "</table:table></office:spreadsheet></office:body></office:document-content>";
    // Unlike the short parts above, this stream has a name and lives to the end of the function,
    // so it must be closed by hand before the archive reads its file.
    content.close();
    zip.close();
}

// ---- measuring ----------------------------------------------------------------------------------

double peak_rss_mb() {
    // VmHWM is the highest resident size the process has reached, so reading it once at the end is
    // enough. The kernel gives it in kB: 204800 becomes 200 MB.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// In the measuring process: mounts the folder, asks the first query, and prints the seconds,
// the rows counted and its peak memory.
int mount_and_query(const std::filesystem::path& folder) {
    // The clock covers building the engine, loading the file and answering the query, so work an
    // engine puts off until the first query is still counted.
    const auto start = Clock::now();
    LocalFileEngine engine(folder);
    // The folder must yield exactly one table named orders. The file name and the sheet name are
    // both "orders", so the three formats can share one query.
    if (engine.discover_and_load_files() != std::vector<std::string>{"orders"}) die("orders did not mount");
    // Touches a number, a sparse text and a text unique to each row besides the count. count(note)
    // skips nulls.
    const QueryResult r = engine.execute_query("SELECT count(*), sum(total), count(note), max(\"order\") FROM orders");
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // measure parses this line, so the word and the order of the three figures must match its
    // sscanf. The middle one is count(*), from the first column of the only row.
    std::printf("MEASURE %.3f %s %.1f\n", seconds, r.rows.at(0).at(0).dump().c_str(), peak_rss_mb());
    return 0;
}

// The starting values are far above any real figure, so the first round replaces them.
struct Measure {
    double seconds = 1e9;
    double peak_mb = 1e9;
};

// Runs this same program again with "mount", which main hands to mount_and_query, and gives it ten
// minutes.
void measure(const std::filesystem::path& folder, int rows, Measure& best) {
    const ChildOutcome outcome =
        run_child("/proc/self/exe", {"mount", folder.string()}, {}, {std::chrono::minutes(10), 1 << 16});
    double seconds = 0, peak = 0;
    long long counted = 0;
    // The line is searched for rather than expected at the start, so other output before it does
    // no harm.
    const size_t at = outcome.out.find("MEASURE ");
    if (outcome.exit_code != 0 || at == std::string::npos ||
        std::sscanf(outcome.out.c_str() + at, "MEASURE %lf %lld %lf", &seconds, &counted, &peak) != 3)
        die("mounting " + folder.string() + " failed: " + outcome.out + outcome.err);
    // The header is not a data row, so the count must equal `rows`. A format that lost or gained
    // rows ends the run instead of yielding a time.
    if (counted != rows) die(folder.string() + " answered " + std::to_string(counted) + " rows");
    // The two minima are kept separately and may come from different rounds.
    best.seconds = std::min(best.seconds, seconds);
    best.peak_mb = std::min(best.peak_mb, peak);
}

}  // namespace

int main(int argc, char** argv) {
    // Tested first, because this is how the measuring child enters. It must not write fixtures or
    // start children of its own.
    if (argc == 3 && std::string(argv[1]) == "mount") {
        return mount_and_query(argv[2]);
    }
    const bool write_only = argc == 4 && std::string(argv[1]) == "write";
    // No argument gives 600,000 rows, "1000" gives 1,000, and "write 500 out" gives 500. atoi
    // turns other words into 0, so a "write" without its two arguments ends in the usage message.
    const int rows = write_only ? std::atoi(argv[2]) : argc > 1 ? std::atoi(argv[1]) : 600000;
    if (rows <= 0) die("usage: workbooks [ROWS] | workbooks write ROWS FOLDER");
    embedded::PrivateDir temporary("varnoth-workbooks-");
    const std::filesystem::path dir = write_only ? std::filesystem::path(argv[3]) : temporary.path();
    const char* const formats[] = {"csv", "xlsx", "ods"};
    const auto start = Clock::now();
    // One folder per format keeps each file the only one its engine finds.
    for (const char* format : formats) std::filesystem::create_directories(dir / format);
    write_csv(dir / "csv" / "orders.csv", rows);
    write_xlsx(dir / "xlsx" / "orders.xlsx", rows);
    write_ods(dir / "ods" / "orders.ods", rows);
    std::printf("fixtures: %.1f s; %d rows; csv %.1f MB, xlsx %.1f MB, ods %.1f MB\n",
                std::chrono::duration<double>(Clock::now() - start).count(), rows,
                std::filesystem::file_size(dir / "csv" / "orders.csv") / 1e6,
                std::filesystem::file_size(dir / "xlsx" / "orders.xlsx") / 1e6,
                std::filesystem::file_size(dir / "ods" / "orders.ods") / 1e6);
    // Leaves before any measuring, with the files in the folder the caller named.
    if (write_only) return 0;

    // Indexed like `formats`: 0 is the CSV, which the ratios below divide by, 1 is xlsx and 2 is
    // ods.
    Measure best[3];
    // The rounds are the outer loop, so a slow spell of the machine falls on all the formats and
    // not on the three runs of one.
    for (int round = 0; round < kRounds; ++round)
        for (int f = 0; f < 3; ++f) measure(dir / formats[f], rows, best[f]);
    for (int f = 0; f < 3; ++f)
        std::printf("%-4s mount and first query: %.2f s, peak %.0f MB\n", formats[f], best[f].seconds, best[f].peak_mb);
    // Above 1 means slower than the CSV: 6.0 s against 2.0 s prints 3.00.
    std::printf("RESULT workbook_xlsx_mount_ratio %.2f x\n", best[1].seconds / best[0].seconds);
    std::printf("RESULT workbook_ods_mount_ratio %.2f x\n", best[2].seconds / best[0].seconds);
    std::printf("RESULT workbook_xlsx_peak_ratio %.2f x\n", best[1].peak_mb / best[0].peak_mb);
    std::printf("RESULT workbook_ods_peak_ratio %.2f x\n", best[2].peak_mb / best[0].peak_mb);
    std::printf("RESULT workbook_xlsx_mount_s %.2f s\n", best[1].seconds);
    std::printf("RESULT workbook_ods_mount_s %.2f s\n", best[2].seconds);
    return 0;
}
