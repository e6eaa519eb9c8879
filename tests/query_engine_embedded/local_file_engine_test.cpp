// A folder holding one file of every supported format (and some that are not) becomes one table
// per loadable file, with the right rows; the rest give failure lines.
#include "embedded_fixtures.hpp"
#include "query_engine/embedded/local_file_engine.hpp"
#include "query_engine/kinds.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>

namespace varnoth {
namespace {

using testing::rows_json;
using testing::TempFolder;
using testing::write_text;

// Loads one mixed folder into an engine once, then checks the result from several sides: table
// names, rows, schema listing and the private workbook copies. The suite set-up writes the files,
// runs discovery with stdout captured, and keeps the folder, engine, table names and printed text
// in static members that the tests read. Since they share one engine, a test must not load again
// or change the folder, or the others' results would depend on their order. A separate test at the
// end uses engines of its own for an empty and a missing folder.
class LocalFolderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new TempFolder();
        const TempFolder& f = *folder_;
        write_text(f / "Sales.csv", "id,name,amount\n1,Pen,2.5\n2,\"Ink, blue\",10\n");
        write_text(f / "data.tsv", "k\tv\na\t1\n");
        write_text(f / "events.jsonl", "{\"e\":\"open\",\"n\":1}\n{\"e\":\"close\",\"n\":2}\n");
        write_text(f / "items.json", "[{\"x\": 1}, {\"x\": 2}]");
        write_text(f / "UPPER.CSV", "u\n7\n");
        write_text(f / "east.sales.csv", "a\n1\n");
        write_text(f / "dup.csv", "a\n1\n");
        write_text(f / "dup.tsv", "a\n2\n");
        write_text(f / "notes.txt", "not a table\n");
        write_text(f / "README", "no extension\n");
        // The name holds a real asterisk, and starX.csv fits it as a pattern: a loader that passed
        // the path on as a glob would give this table the rows of both files, 3 instead of 1.
        write_text(f / "star*.csv", "s\n1\n");
        write_text(f / "starX.csv", "s\n2\n3\n");
        std::filesystem::create_directory(f / "sub");
        write_text(f / "sub" / "inner.csv", "a\n1\n");
        testing::bare_duckdb("COPY (SELECT 1.5::DECIMAL(10,2) AS price, DATE '2024-01-02' AS d) TO '" +
                             (f / "prices.parquet").string() + "' (FORMAT parquet)");
        testing::make_workbooks(f.path());

        engine_ = new LocalFileEngine(f.path());
        ::testing::internal::CaptureStdout();
        // Files that cannot be loaded are reported on stdout and do not stop the load, so the
        // captured text is where the tests look for them.
        tables_ = engine_->discover_and_load_files();
        output_ = ::testing::internal::GetCapturedStdout();
    }
    static void TearDownTestSuite() {
        // The engine goes first, while the folder its tables read from is still there.
        delete engine_;
        delete folder_;
    }

    static Json rows(const std::string& sql) { return rows_json(engine_->execute_query(sql)); }
    // Finds the printed line by its full quoted path and searches no further than the next
    // newline, so a reason printed for a later file cannot match. The ASSERT leaves the helper
    // when the line is absent, because substr would throw on npos.
    static void expect_failure_line(const std::string& file, const std::string& reason) {
        const std::string line = "⚠️ Failed to load file \"" + (*folder_ / file).string() + "\": ";
        auto at = output_.find(line);
        ASSERT_NE(at, std::string::npos) << output_;
        EXPECT_NE(output_.substr(at, output_.find('\n', at) - at).find(reason), std::string::npos) << output_;
    }

    static TempFolder* folder_;
    static LocalFileEngine* engine_;
    static std::vector<std::string> tables_;
    static std::string output_;
};
TempFolder* LocalFolderTest::folder_ = nullptr;
LocalFileEngine* LocalFolderTest::engine_ = nullptr;
std::vector<std::string> LocalFolderTest::tables_;
std::string LocalFolderTest::output_;

TEST_F(LocalFolderTest, EverySupportedFileIsOneTableNamedByItsStem) {
    // Sorted by bytes, so the order in which the folder is listed does not matter: capitals come
    // before small letters, and star* before starX.
    std::vector<std::string> sorted = tables_;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{"Sales", "UPPER", "book", "data", "dup", "events", "items", "old",
                                                 "people", "prices", "sheet", "star*", "starX"}))
        << output_;
    expect_failure_line("notes.txt", "Unsupported file type for DuckDB: txt");
    expect_failure_line("README", "Unsupported file type for DuckDB: ");
    expect_failure_line("east.sales.csv", "east");
    expect_failure_line("nosheets.xlsx", "Excel file has no sheets");
    EXPECT_NE(output_.find("already exists"), std::string::npos) << output_;  // the second of dup.csv / dup.tsv
    // The load does not go down into sub: inner.csv gives no table and no failure line either.
    EXPECT_EQ(output_.find("inner"), std::string::npos);
}

TEST_F(LocalFolderTest, EachTableHoldsItsFilesRows) {
    const std::map<std::string, std::string> expected = {
        {"SELECT * FROM Sales ORDER BY id", R"([[1,"Pen",2.5],[2,"Ink, blue",10.0]])"},
        {"SELECT * FROM sales WHERE id = 1", R"([[1,"Pen",2.5]])"},
        {"SELECT * FROM data", R"([["a",1]])"},
        {"SELECT * FROM events ORDER BY n", R"([["open",1],["close",2]])"},
        {"SELECT * FROM items ORDER BY x", R"([[1],[2]])"},
        {"SELECT * FROM prices", R"([["1.50","2024-01-02"]])"},
        {"SELECT u FROM upper", R"([[7]])"},
        {"SELECT count(*) FROM \"star*\"", R"([[1]])"},  // the * is not a glob: starX.csv stays out
        {"SELECT * FROM book", R"([["pen",3.0,"say \"hi\", twice"],["ink",0.25,"true"],["pad",1e+20,null]])"},
        {"SELECT * FROM sheet", R"([["Oslo",709000.0],["Bergen",291.5]])"},
        {"SELECT * FROM old", R"([["a",1.0],["b",2.5]])"},
        {"SELECT * FROM people ORDER BY id",
         R"([[1,"Ada",0.1,"1815-12-10","2024-02-29T13:45:01.123456","-0.05","GREEN","[\"a\", \"b\"]"],)"
         R"([9007199254740993,null,2.5,"2000-01-01","1970-01-01T00:00:00","12345678.90","RED","[]"]])"},
    };
    // Dumped texts are compared because 10 and 10.0 are equal as Json numbers, which would hide a
    // change of column type. The id 9007199254740993 is 2^53 + 1, which a double cannot hold, so
    // it comes out exact only if it stays an integer all the way.
    for (const auto& [sql, want] : expected) {
        EXPECT_EQ(rows(sql).dump(), want) << sql;
    }
}

TEST_F(LocalFolderTest, SchemaListingUsesFoldedNamesAndArrowTypeNames) {
    SchemaInfo schema = engine_->get_schema_info("", "");
    EXPECT_FALSE(schema.engine_kind.has_value());
    std::map<std::string, TableInfo> by_name;
    for (const auto& t : schema.tables) by_name[t.name] = t;
    // The test must stop here if the table is missing, as operator[] below would insert an empty
    // TableInfo and go on with that.
    ASSERT_TRUE(by_name.count("sales"));
    EXPECT_FALSE(by_name.count("Sales"));
    EXPECT_EQ(compact_json(by_name["sales"]),
              R"({"name":"sales","columns":[{"name":"id","data_type":"Int64","nullable":true},)"
              R"({"name":"name","data_type":"Utf8","nullable":true},{"name":"amount","data_type":"Float64","nullable":true}]})");
    EXPECT_EQ(by_name["prices"].columns.at(0).data_type, "Decimal128(10, 2)");
    EXPECT_EQ(by_name["people"].columns.at(4).data_type, "Timestamp(Microsecond, None)");
    EXPECT_EQ(engine_->engine_kind(), kinds::kLocalFiles);
}

TEST_F(LocalFolderTest, WorkbookCopiesLiveInTheEnginesPrivateDirectory) {
    const auto& dir = engine_->session().temp().path();
    struct stat st;
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    // The mask drops the file-type bits of st_mode and leaves the permissions: only the owner may
    // list, read or write here.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    int csv_copies = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // rfind from position 0 matches at the start of the name only, so this asks whether the
        // name begins with .tmp.
        if (name.rfind(".tmp", 0) == 0 && entry.path().extension() == ".csv") ++csv_copies;
    }
    EXPECT_EQ(csv_copies, 3);  // book.xlsx, sheet.ods, old.xls; the failed nosheets.xlsx left none
}

TEST(LocalFolder, EmptyAndMissingFolders) {
    TempFolder empty;
    std::filesystem::path private_dir;
    {
        LocalFileEngine engine(empty.path());
        EXPECT_TRUE(engine.get_schema_info("", "").tables.empty());
        EXPECT_TRUE(engine.discover_and_load_files().empty());
        // Copied, since the engine that owns the path is gone by the time it is looked up again
        // after the block.
        private_dir = engine.session().temp().path();
        EXPECT_TRUE(std::filesystem::exists(private_dir));
    }
    EXPECT_FALSE(std::filesystem::exists(private_dir));

    // Constructing an engine on a missing folder does not throw; the error comes from the load.
    LocalFileEngine missing(empty / "nope");
    try {
        missing.discover_and_load_files();
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Failed to read directory \"" + (empty / "nope").string() + "\": ", 0), 0u)
            << e.what();
    }
}

}  // namespace
}  // namespace varnoth
