// Damaged and hostile files in a mounted folder, each beside a plain CSV and mounted through
// configure_local_engine as the Sources page mounts a folder: the process lives, the bad file is
// read or refused with its own error, and the CSV answers. The workbooks are written at test time
// by make_workbooks.py, the JSON files here.
#include "embedded_fixtures.hpp"
#include "session_runtime.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

namespace varnoth {
namespace {

using testing::TempFolder;
using testing::write_text;

// `refusal` is a part of the failure line of bad.*; without one the file mounts as table bad and
// `sql` answers `rows`.
struct Case {
    const char* folder;
    const char* file;
    const char* refusal;
    const char* sql;
    const char* rows;
};

class DamagedFiles : public ::testing::Test {
protected:
    void mount_beside_a_csv(const Case& c) {
        const std::filesystem::path folder = fixtures_ / c.folder;
        write_text(folder / "plain.csv", "n\n1\n");
        ::testing::internal::CaptureStdout();
        Json tables = rt_.ok("configure_local_engine", {{"path", folder.string()}});
        const std::string output = ::testing::internal::GetCapturedStdout();
        std::vector<std::string> names = tables.is_array() ? tables.get<std::vector<std::string>>() : std::vector<std::string>{};
        std::sort(names.begin(), names.end());
        EXPECT_EQ(rt_.ok("execute_query", {{"sql", "SELECT n FROM plain"}})["rows"], Json::parse("[[1]]")) << c.folder;
        if (c.refusal) {
            EXPECT_EQ(names, std::vector<std::string>{"plain"}) << c.folder << "\n" << output;
            const std::string line = "⚠️ Failed to load file \"" + (folder / c.file).string() + "\": ";
            const size_t at = output.find(line);
            ASSERT_NE(at, std::string::npos) << c.folder << "\n" << output;
            EXPECT_NE(output.substr(at, output.find('\n', at) - at).find(c.refusal), std::string::npos)
                << c.folder << "\n" << output;
        } else {
            EXPECT_EQ(names, (std::vector<std::string>{"bad", "plain"})) << c.folder << "\n" << output;
            EXPECT_EQ(rt_.ok("execute_query", {{"sql", c.sql}})["rows"], Json::parse(c.rows)) << c.folder;
        }
    }

    TempFolder fixtures_;
    testing::SessionRuntime rt_{false};
};

TEST_F(DamagedFiles, DeeplyNestedJsonMountsAndAnswersOrIsRefused) {
    const auto nest = [](int depth) { return std::string(depth, '[') + "1" + std::string(depth, ']'); };
    const std::string deep = nest(20000), too_deep = nest(100000);
    std::string shallow;  // far more records than detection reads, which still samples past them
    for (int i = 0; i < 30000; ++i) shallow += "{\"a\": [[2]]}\n";
    const std::map<std::string, std::string> files = {
        {"object/bad.json", "{\"a\":" + deep + "}"},
        {"array/bad.json", "[{\"a\":" + deep + "}, {\"a\": []}]"},
        {"lines/bad.jsonl", "{\"a\":" + deep + "}\n{\"a\": [[2]]}\n"},
        {"too_deep_object/bad.json", "{\"a\":" + too_deep + "}"},
        {"too_deep_lines/bad.jsonl", "{\"a\": [[2]]}\n{\"a\":" + too_deep + "}\n"},
        {"too_deep_in_a_string/bad.json", "{\"a\": \"" + too_deep + "\"}"},
        {"too_deep_after_many_records/bad.jsonl", shallow + "{\"a\":" + too_deep + "}\n"},
    };
    for (const auto& [name, text] : files) {
        std::filesystem::create_directories((fixtures_ / name).parent_path());
        write_text(fixtures_ / name, text);
    }
    const char* refusal = "JSON nests deeper than 25000 levels of arrays and objects";
    // The deep value is kept whole, typed JSON past the depth detection types.
    const Case cases[] = {
        {"object", "bad.json", nullptr, "SELECT length(a::VARCHAR) FROM bad", "[[40001]]"},
        {"array", "bad.json", nullptr, "SELECT count(*), max(length(a::VARCHAR)) FROM bad", "[[2,40001]]"},
        {"lines", "bad.jsonl", nullptr, "SELECT count(*), max(length(a::VARCHAR)) FROM bad", "[[2,40001]]"},
        {"too_deep_object", "bad.json", refusal, nullptr, nullptr},
        {"too_deep_lines", "bad.jsonl", refusal, nullptr, nullptr},
        {"too_deep_in_a_string", "bad.json", nullptr, "SELECT length(a) FROM bad", "[[200001]]"},
        {"too_deep_after_many_records", "bad.jsonl", refusal, nullptr, nullptr},
    };
    for (const Case& c : cases) mount_beside_a_csv(c);
}

TEST_F(DamagedFiles, WorkbooksAreReadOrRefusedWithTheirOwnError) {
    testing::make_workbooks(fixtures_.path(), "damaged");
    const char* outside = "outside the sheet";
    const char* too_many_cells = "more than the 16777216 cells a sheet may have";
    const Case cases[] = {
        // Nesting is walked, not recursed into.
        {"xlsx_deep_shared_runs", "bad.xlsx", nullptr, "SELECT v FROM bad", R"([["deep"]])"},
        {"xlsx_deep_inline_runs", "bad.xlsx", nullptr, "SELECT v FROM bad", R"([["deep"]])"},
        {"ods_deep_spans", "bad.ods", nullptr, "SELECT v FROM bad", R"([["deep"]])"},
        {"ods_deep_row_groups", "bad.ods", nullptr, "SELECT v FROM bad", R"([["deep"]])"},
        // Positions past a sheet's 16,384 columns and 1,048,576 rows never wrap.
        {"xlsx_column_2_to_the_32", "bad.xlsx", "cell reference MWLQKWV1 is outside the sheet", nullptr, nullptr},
        {"xlsx_column_past_xfd", "bad.xlsx", "cell reference XFE1 is outside the sheet", nullptr, nullptr},
        {"xlsx_row_numbers_in_blanks", "bad.xlsx", nullptr, "SELECT v FROM bad", R"([["ok"]])"},
        {"xlsx_row_zero", "bad.xlsx", "row number 0 is outside the sheet", nullptr, nullptr},
        {"xlsx_row_past_limit", "bad.xlsx", "row number 1048577 is outside the sheet", nullptr, nullptr},
        {"ods_rows_wrap_to_the_top", "bad.ods", outside, nullptr, nullptr},
        {"ods_rows_to_the_last_uint32", "bad.ods", outside, nullptr, nullptr},
        // A few hundred bytes naming billions of cells or bytes.
        {"xlsx_far_corner", "bad.xlsx", too_many_cells, nullptr, nullptr},
        {"xlsb_far_corner", "bad.xlsb", too_many_cells, nullptr, nullptr},
        {"ods_repeats_multiplied", "bad.ods", too_many_cells, nullptr, nullptr},
        {"ods_four_billion_spaces", "bad.ods", "more than the 268435456 bytes of text a sheet may hold", nullptr, nullptr},
        // A zip entry is read for what it holds, not for the size its header claims.
        {"xlsx_part_claims_4_gb", "bad.xlsx", nullptr, "SELECT v FROM bad", R"([["ok"]])"},
        {"ods_part_claims_4_gb", "bad.ods", nullptr, "SELECT v FROM bad", R"([["ok"]])"},
    };
    for (const Case& c : cases) mount_beside_a_csv(c);
}

// The xls library reads the file in a child process, so what it does on a damaged file ends the
// child only.
TEST_F(DamagedFiles, XlsTheReaderCannotReadIsRefusedWithItsOwnError) {
    const std::filesystem::path generated = fixtures_ / "generated";
    std::filesystem::create_directories(generated);
    testing::make_workbooks(generated);
    std::ifstream in(generated / "old.xls", std::ios::binary);
    const std::string book{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto write_changed = [&](const char* folder, const std::function<void(std::string&)>& change) {
        std::string bytes = book;
        change(bytes);
        std::filesystem::create_directories(fixtures_ / folder);
        write_text(fixtures_ / folder / "bad.xls", bytes);
    };
    write_changed("xls_crashes_its_reader", [](std::string& bytes) {
        // The length of the sheet's bottom-margin record, 8, made 207: the library corrupts its heap
        // and crashes (SIGSEGV or SIGABRT, as the heap lies).
        ASSERT_EQ(bytes.at(1660), 8);
        bytes[1660] = static_cast<char>(207);
    });
    write_changed("xls_sheet_past_its_readers_cap", [](std::string& bytes) {
        // The sheet's dimensions record declares 70,000 rows by 256 columns.
        const size_t at = bytes.find(std::string("\x00\x02\x0e\x00", 4));
        ASSERT_NE(at, std::string::npos);
        const uint32_t rows = 70000;
        const uint16_t columns = 256;
        std::memcpy(&bytes[at + 8], &rows, sizeof rows);
        std::memcpy(&bytes[at + 14], &columns, sizeof columns);
    });
    const Case cases[] = {
        {"xls_crashes_its_reader", "bad.xls", "Excel error: reading this file stopped by signal", nullptr, nullptr},
        {"xls_sheet_past_its_readers_cap", "bad.xls",
         "Excel error: a sheet declares more than the 16777216 cells the xls reader can open", nullptr, nullptr},
    };
    for (const Case& c : cases) mount_beside_a_csv(c);
}

}  // namespace
}  // namespace varnoth
