// Sheets to CSV: the used range laid out from cells in any order, its limits, and the xls reader's
// own program.
#include "embedded_fixtures.hpp"
#include "query_engine/embedded/spreadsheet.hpp"
#include "support/error_of.hpp"

#include <gtest/gtest.h>
#include <iconv.h>

#include <atomic>
#include <sstream>
#include <thread>
#include <vector>

namespace varnoth {
namespace {

using testing::TempFolder;

struct Cell {
    uint32_t row, column;
    std::string text;
};

// A sheet that lists the given cells, as a reader would.
class ListedSheet final : public embedded::SheetReader {
public:
    explicit ListedSheet(std::vector<Cell> cells) : cells_(std::move(cells)) {}
    void list(embedded::SheetCells& cells) override {
        for (const Cell& c : cells_) cells.add(c.row, c.column, c.text);
    }

private:
    std::vector<Cell> cells_;
};

std::string cells_csv(std::vector<Cell> cells) {
    ListedSheet sheet(std::move(cells));
    std::ostringstream out;
    embedded::write_sheet_csv(sheet, out, embedded::PrivateDir());
    return out.str();
}

TEST(Spreadsheet, UsedRangeAndFieldTexts) {
    // B2:D3 with a gap at C3 and a field that needs quoting, listed row by row (written as it is
    // read) and out of order (gathered first); a cell listed twice keeps its first value.
    const std::string expected = "a,\"b,c\",\"say \"\"x\"\"\"\r\n1,,z\r\n";
    EXPECT_EQ(cells_csv({{1, 1, "a"}, {1, 2, "b,c"}, {1, 2, "again"}, {1, 3, "say \"x\""}, {2, 1, "1"}, {2, 3, "z"}}),
              expected);
    EXPECT_EQ(cells_csv({{2, 3, "z"}, {1, 1, "a"}, {1, 2, "b,c"}, {1, 3, "say \"x\""}, {2, 1, "1"}, {1, 2, "again"}}),
              expected);
    EXPECT_EQ(cells_csv({}), "");
    EXPECT_EQ(cells_csv({{7, 9, "only"}}), "only\r\n");
    const std::pair<double, const char*> numbers[] = {
        {3.0, "3"}, {0.25, "0.25"}, {1e20, "100000000000000000000"}, {-0.0, "0"}, {45658.5, "45658.5"}, {1e-7, "0.0000001"}};
    for (const auto& [value, text] : numbers) EXPECT_EQ(embedded::number_text(value), text) << value;
}

TEST(Spreadsheet, EmptyCellsCountOnlyAsTheRangeTheyLayOut) {
    // Twenty columns with one stray value near the last row: far more laid out than the cells a
    // sheet may hold, yet only 21 hold something.
    std::vector<Cell> cells;
    for (uint32_t c = 0; c < 20; ++c) cells.push_back({0, c, "h" + std::to_string(c)});
    cells.push_back({999'999, 19, "stray"});
    const std::string csv = cells_csv(cells);
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1'000'000);
    EXPECT_TRUE(csv.ends_with(",,,,,,,,,,,,,,,,,,,\r\n,,,,,,,,,,,,,,,,,,,stray\r\n"));

    // Past it, refused before a field is written.
    const std::pair<uint32_t, const char*> far_columns[] = {{16'383, "16384"}, {256, "257"}};
    for (const auto& [column, columns] : far_columns)
        EXPECT_EQ(testing::error_of([&] { cells_csv({{0, 0, "a"}, {1'048'575, column, "b"}}); }),
                  std::string("Could not read worksheet: its used range of 1048576 rows by ") + columns +
                      " columns lays out more than the 268435456 cells a sheet may");
}

// A forked reader inherits whatever lock another thread holds at the fork: iconv's, taken by the
// xls library as it opens a file, left the child waiting until its deadline. The reader's own
// program holds none.
TEST(Xls, AThreadBusyInIconvDoesNotStopTheReader) {
    TempFolder folder;
    testing::make_workbooks(folder.path());
    std::atomic<bool> stop{false};
    std::vector<std::thread> busy;
    for (const char* charset : {"CP1252", "ISO-8859-2", "KOI8-R", "EUC-JP"})
        busy.emplace_back([&stop, charset] {
            while (!stop) {
                iconv_t cd = iconv_open("UTF-8", charset);
                if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
            }
        });
    std::string csv;
    for (int i = 0; i < 10 && !HasFailure(); ++i)
        EXPECT_EQ(testing::error_of([&] {
                      std::ostringstream out;
                      embedded::write_sheet_csv(*embedded::open_xls_first_sheet(folder / "old.xls"), out, embedded::PrivateDir());
                      csv = out.str();
                  }),
                  "(no error)")
            << i;
    stop = true;
    for (auto& t : busy) t.join();
    EXPECT_EQ(csv, "k,v\r\na,1\r\nb,2.5\r\n");
}

}  // namespace
}  // namespace varnoth
