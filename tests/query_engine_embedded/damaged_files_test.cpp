// Damaged and hostile files in a mounted folder, each beside a plain CSV and mounted through
// configure_local_engine as the Sources page mounts a folder: the process lives, the bad file is
// read or refused with its own error, and the CSV answers. The workbooks are written at test time
// by make_workbooks.py, the JSON files here.
#include "embedded_fixtures.hpp"
#include "session_runtime.hpp"
#include "support/bounded_child.hpp"
#include "support/parquet_by_hand.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <span>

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

// A user's read of a folder's files, and what it must give.
struct Read {
    std::string sql;
    const char* file;    // the file refused, or nullptr
    std::string reason;  // a part of the error; empty when the query answers `rows`
    const char* rows = nullptr;
    const char* command = "execute_query";
};

// Each read alone in a fresh process over the folder `f`: one the checks miss ends that process,
// and the table goes on.
void expect_reads(const std::string& f, std::span<const Read> reads) {
    for (const Read& read : reads) {
        const std::string shown = read.sql.substr(0, 200);
        const Json input = {{"folder", f}, {"command", read.command}, {"sql", read.sql}, {"answers", read.reason.empty()}};
        const std::string answer = testing::run_bounded_child("DamagedFilesInAChild.RunsOneRead", input.dump()).answer;
        if (answer.empty()) {
            ADD_FAILURE() << shown << ": the child gave no answer";
            continue;
        }
        const Json answered = Json::parse(answer);
        EXPECT_EQ(answered["plain"], Json::parse("[[1]]")) << shown;
        if (read.reason.empty()) {
            EXPECT_EQ(answered["rows"], Json::parse(read.rows)) << shown;
            continue;
        }
        const std::string error = answered["error"].get<std::string>();
        if (read.file) {
            EXPECT_NE(error.find("Refused to read \"" + f + "/" + read.file + "\": "), std::string::npos)
                << shown << "\n" << error;
        }
        EXPECT_NE(error.find(read.reason), std::string::npos) << shown << "\n" << error;
    }
}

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

std::string nest(int depth, const char* kinds = "a") {
    std::string open, close;
    for (int i = 0; i < depth; ++i) {
        const bool object = kinds[i % std::strlen(kinds)] == 'o';
        open += object ? "{\"a\":" : "[";
        close += object ? '}' : ']';
    }
    std::reverse(close.begin(), close.end());
    return open + "1" + close;
}

// Objects cost DuckDB's readers the most stack a level: the bound holds for them, for arrays and
// for mixtures, on the stack the app gives its threads.
TEST_F(DamagedFiles, JsonWithinTheBoundsMountsAndAnswersTheRestIsRefused) {
    const std::string too_deep = nest(100000);
    std::string shallow;  // far more records than detection reads, which still samples past them
    for (int i = 0; i < 30000; ++i) shallow += "{\"a\": [[2]]}\n";
    std::string many_keys;  // one key path past the bound, each key in a record of its own
    for (int i = 0; i <= 300000; ++i) many_keys += "{\"k" + std::to_string(i) + "\": 1}\n";
    // One column past the bound, values of two kinds; of one kind the keys are a map's.
    std::string wide = "{", map = "{";
    for (int i = 0; i <= 20000; ++i) {
        const std::string key = (i ? ", \"c" : "\"c") + std::to_string(i) + "\": ";
        wide += key + (i % 2 ? "1" : "\"x\"");
        map += key + "1";
    }
    const std::map<std::string, std::string> files = {
        {"objects/bad.json", "{\"a\":" + nest(9999, "o") + "}"},
        {"arrays/bad.json", "[{\"a\":" + nest(9998) + "}, {\"a\": []}]"},
        {"mixed/bad.jsonl", "{\"a\":" + nest(9999, "oaa") + "}\n{\"a\": [[2]]}\n"},
        {"too_deep_objects/bad.json", "{\"a\":" + nest(10000, "o") + "}"},
        {"too_deep_lines/bad.jsonl", "{\"a\": [[2]]}\n{\"a\":" + too_deep + "}\n"},
        {"too_deep_in_a_string/bad.json", "{\"a\": \"" + too_deep + "\"}"},
        {"too_deep_after_many_records/bad.jsonl", shallow + "{\"a\":" + too_deep + "}\n"},
        {"many_key_paths/bad.jsonl", many_keys},
        {"wide_record/bad.jsonl", wide + "}\n"},
        {"wide_map/bad.json", "{\"m\": " + map + "}}"},
    };
    for (const auto& [name, text] : files) {
        std::filesystem::create_directories((fixtures_ / name).parent_path());
        write_text(fixtures_ / name, text);
    }
    const char* too_deep_refusal = "JSON nests deeper than 10000 levels of arrays and objects";
    // The deep value is kept whole, typed JSON past the depth detection types.
    const Case cases[] = {
        {"objects", "bad.json", nullptr, "SELECT count(a::VARCHAR) FROM bad", "[[1]]"},
        {"arrays", "bad.json", nullptr, "SELECT count(*), max(length(a::VARCHAR)) FROM bad", "[[2,19997]]"},
        {"mixed", "bad.jsonl", nullptr, "SELECT count(a::VARCHAR) FROM bad", "[[2]]"},
        {"too_deep_objects", "bad.json", too_deep_refusal, nullptr, nullptr},
        {"too_deep_lines", "bad.jsonl", too_deep_refusal, nullptr, nullptr},
        {"too_deep_in_a_string", "bad.json", nullptr, "SELECT length(a) FROM bad", "[[200001]]"},
        {"too_deep_after_many_records", "bad.jsonl", too_deep_refusal, nullptr, nullptr},
        {"many_key_paths", "bad.jsonl", "JSON objects use more than 300000 distinct key paths", nullptr, nullptr},
        {"wide_record", "bad.jsonl", "JSON objects hold more than 20000 distinct keys in one place", nullptr, nullptr},
        {"wide_map", "bad.json", nullptr, "SELECT cardinality(m) FROM bad", "[[20001]]"},
    };
    for (const Case& c : cases) mount_beside_a_csv(c);
}

// The bound above holds on the stack the app gives its threads, not on the user's limit: under
// `ulimit -s unlimited` glibc gives a thread 2 MiB, where 9,999 levels of objects need about 5.
TEST(DamagedFilesUnderStackLimits, JsonWithinTheBoundsMountsWhateverTheLimit) {
    if (std::getenv("VARNOTH_STACK_LIMIT_CHILD")) GTEST_SKIP() << "the child runs the table itself";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    for (const char* limit : {"unlimited", "8192", "1024"}) {
        // 77: the limit cannot be set here.
        const std::string command = "ulimit -s " + std::string(limit) + " 2>/dev/null || exit 77; " +
                                    "VARNOTH_STACK_LIMIT_CHILD=1 exec " + testing::shell_quoted(self) +
                                    " --gtest_filter=DamagedFiles.JsonWithinTheBounds* --gtest_brief=1 >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << "ulimit -s " << limit << ": the child ended by a signal";
        if (WEXITSTATUS(status) == 77) continue;
        EXPECT_EQ(WEXITSTATUS(status), 0) << "ulimit -s " << limit;
    }
}

// Past a stated width a text file is refused before DuckDB sniffs and binds it, as a Parquet file
// is: the binding slows with the square of the columns.
TEST_F(DamagedFiles, TextFilesWiderThanTheBoundAreRefused) {
    const auto header = [](int columns, char delimiter) {
        std::string line;
        for (int i = 0; i < columns; ++i) line += (i ? std::string(1, delimiter) : "") + "c" + std::to_string(i);
        return line + "\n";
    };
    const std::string wide = header(20001, ',');
    std::string notes, mac = "a,b,c,d,e,f,g,h,i,j\r";
    for (int i = 0; i < 20000; ++i) notes += "note\n";
    for (int i = 0; i < 3000; ++i) mac += "1,2,3,4,5,6,7,8,9,10\r";
    const std::pair<const char*, std::string> files[] = {
        {"wide_csv/bad.csv", wide + "1\n"},
        {"wide_tsv/bad.tsv", header(20001, '\t') + "1\n"},
        // Delimiters inside quotes are no columns.
        {"quoted_commas/bad.csv", "v\n\"" + std::string(30000, ',') + "\"\n"},
        // Records end at \r alone too: this is no record of 30,010 fields.
        {"mac_line_breaks/bad.csv", mac},
        // The sniffer skips lines before a header, and types 20,480 records: one far wider than
        // the rest holds it for minutes.
        {"after_a_preface/bad.csv", notes.substr(0, 500) + wide + "1\n"},
        {"after_a_long_preface/bad.csv", notes + wide + "1\n"},
        // A quote that cannot be one leaves the sniffer reading without quotes.
        {"after_a_stray_quote/bad.csv", "note 27\" wide\n" + wide + "1\n"},
        {"after_an_open_quote/bad.csv", "\"\n" + wide + "1\n"},
        {"quoted_after_a_stray_quote/bad.csv", "x\"y\n\"" + wide.substr(0, wide.size() - 1) + "\"\n\"1\"\n"},
    };
    for (const auto& [name, text] : files) {
        std::filesystem::create_directories((fixtures_ / name).parent_path());
        write_text(fixtures_ / name, text);
    }
    const char* too_wide = "CSV has more than 20000 columns";
    const Case cases[] = {
        {"wide_csv", "bad.csv", too_wide, nullptr, nullptr},
        {"wide_tsv", "bad.tsv", too_wide, nullptr, nullptr},
        {"quoted_commas", "bad.csv", nullptr, "SELECT length(v) FROM bad", "[[30000]]"},
        {"mac_line_breaks", "bad.csv", nullptr, "SELECT count(*), max(j) FROM bad", "[[3000,10]]"},
        {"after_a_preface", "bad.csv", too_wide, nullptr, nullptr},
        {"after_a_long_preface", "bad.csv", too_wide, nullptr, nullptr},
        {"after_a_stray_quote", "bad.csv", too_wide, nullptr, nullptr},
        {"after_an_open_quote", "bad.csv", too_wide, nullptr, nullptr},
        {"quoted_after_a_stray_quote", "bad.csv", too_wide, nullptr, nullptr},
    };
    for (const Case& c : cases) mount_beside_a_csv(c);
}

// A user's own SQL over the folder's files gets the checks the mount gives them, whichever way it
// names a file and however DuckDB's grammar lets it be written: the query is refused with the file
// and its reason before DuckDB prepares it, the process lives and the rest of the folder answers.
TEST_F(DamagedFiles, AUsersOwnReadsOfTheFolderAreCheckedAsTheMountChecksTheFiles) {
    const std::filesystem::path folder = fixtures_ / "reads";
    const std::filesystem::path outside = fixtures_ / "outside";
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(outside);
    write_text(folder / "plain.csv", "n\n1\n");
    // Past what DuckDB's readers survive on the app's stacks: a read the checks miss ends the process.
    const std::string deep = "{\"a\":" + nest(200000, "o") + "}\n";
    write_text(folder / "deep.json", deep);
    write_text(folder / "deep.jsonl", deep);
    write_text(folder / "deep.data", deep);
    write_text(folder / "mid.json", "{\"a\":" + nest(2000, "o") + "}\n");
    {
        std::ofstream(folder / "deep.parquet", std::ios::binary) << testing::parquet_by_hand::nested_parquet(10000);
        gzFile gz = gzopen((folder / "deep.json.gz").c_str(), "wb");
        gzwrite(gz, deep.data(), static_cast<unsigned>(deep.size()));
        gzclose(gz);
        // What the check cannot decompress it cannot vouch for: the same text, its stream broken midway.
        std::ifstream gzipped(folder / "deep.json.gz", std::ios::binary);
        std::string broken((std::istreambuf_iterator<char>(gzipped)), std::istreambuf_iterator<char>());
        for (size_t i = broken.size() / 2; i < broken.size() / 2 + 64; ++i) broken[i] = static_cast<char>(~broken[i]);
        write_text(folder / "broken.json.gz", broken);
        write_text(outside / "deep.json", deep);
        std::filesystem::create_symlink(outside / "deep.json", folder / "link.json");
        write_text(outside / "plain.csv", "secret\n42\n");
        std::filesystem::create_symlink(outside / "plain.csv", folder / "plain_link.csv");
        std::filesystem::create_symlink(outside, folder / "outlink");
        write_text(folder / "x[1].json", deep);
        std::string wide;
        for (int i = 0; i <= 20000; ++i) wide += (i ? "," : "") + std::to_string(i);
        write_text(folder / "wide.csv", wide + "\n");
        std::string tabs = wide, nuls = wide;
        std::replace(tabs.begin(), tabs.end(), ',', '\t');
        std::replace(nuls.begin(), nuls.end(), ',', '\0');
        ASSERT_EQ(::mkfifo((folder / "pipe.csv").c_str(), 0600), 0);  // DuckDB would wait on it for a writer
        // Gzip whose header comment is the wide line and whose content is one narrow column, named
        // .GZ: DuckDB tells compression by the name as written, so it reads the stored bytes.
        {
            const std::string narrow = "n\n1\n";
            std::string member = {'\x1f', '\x8b', 8, 0x10, 0, 0, 0, 0, 0, 3};
            member += wide + '\0';
            const auto put16 = [&](uint32_t v) { member += {static_cast<char>(v), static_cast<char>(v >> 8)}; };
            member += '\1';  // one stored block
            put16(narrow.size()), put16(~narrow.size());
            member += narrow;
            const uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(narrow.data()), narrow.size());
            put16(crc), put16(crc >> 16), put16(narrow.size()), put16(0);
            write_text(folder / "commented.csv.GZ", member);
        }
        write_text(folder / "wide_tabs.tsv", tabs + "\n");
        write_text(folder / "wide_nuls.txt", nuls + "\n");
        // Quoted, one column; split at every comma when read without quotes.
        write_text(folder / "quoted_wide.csv", "\"" + wide + "\"\n");
        std::string sections;
        for (int i = 0; i <= 20000; ++i) sections += (i ? "\u00a7" : "") + std::to_string(i);
        write_text(folder / "sections.csv", sections + "\n");
        std::string latin1 = sections + "\n", utf16;
        for (size_t at = latin1.find("\u00a7"); at != std::string::npos; at = latin1.find("\u00a7", at + 1))
            latin1.erase(at, 1);  // the § of latin-1 is one byte, its UTF-8 form's second
        write_text(folder / "sections_latin1.csv", latin1);
        for (char c : wide + "\n") utf16 += {c, '\0'};
        write_text(folder / "wide_utf16.csv", utf16);
        std::string notes;
        for (int i = 0; i < 40000; ++i) notes.append(59, 'n').push_back('\n');  // 2.4 MB before the header
        write_text(folder / "late_header.csv", notes + wide + "\n1\n");
        std::string keys;
        for (int i = 0; i <= 300000; ++i) keys += "{\"k" + std::to_string(i) + "\": 1}\n";
        write_text(folder / "keys.jsonl", keys);
        keys.resize(keys.find("{\"k20001\""));  // 20,001 keys, each a column where no map is inferred
        write_text(folder / "wide_keys.jsonl", keys);
        for (const char* half : {"a", "b"}) {  // 15,000 keys each, 30,000 between them
            std::string own;
            for (int i = 0; i < 15000; ++i) own += "{\"" + std::string(half) + std::to_string(i) + "\": 1}\n";
            write_text(folder / ("merged_" + std::string(half) + ".jsonl"), own);
        }
    }
    const std::string f = folder.string();
    const std::string too_deep = "JSON nests deeper than 10000 levels";
    const std::string outside_the_folder = "resolves to \"" + (outside / "").string();
    // Read with its default, read_json types every level, which costs with the square of the nesting.
    const std::string too_deep_typed = "JSON nests deeper than 1000 levels of arrays and objects, the most it may "
                                       "when read_json types every level";
    const std::string escaped_quote = "SELECT E'\\'' AS a, 1 AS \"x'`y`\", ";
    const std::string million_brackets = "json_structure(repeat('[', 1000000) || repeat(']', 1000000))";
    const auto quoted_inside = [](std::string text) {  // for a literal inside a literal
        for (size_t at = text.find('\''); at != std::string::npos; at = text.find('\'', at + 2)) text.insert(at, 1, '\'');
        return text;
    };
    const char* not_a_query = "Permission Error: COPY statements are not allowed here";
    const Read reads[] = {
        {"SELECT count(*) FROM read_json('" + f + "/deep.json')", "deep.json", too_deep_typed},
        {"SELECT count(*) FROM '" + f + "/deep.json'", "deep.json", too_deep_typed},
        {"SELECT count(*) FROM read_ndjson_objects('" + f + "/deep.json')", "deep.json", too_deep},
        // DuckDB's detection recurses however deep it is told to type.
        {"SELECT count(*) FROM read_json('" + f + "/deep.json', maximum_depth = 1)", "deep.json", too_deep},
        {"SELECT count(*) FROM read_json('" + f + "/d*.json', maximum_depth = 1)", "deep.json", too_deep},
        {"SELECT * FROM query('SELECT count(*) FROM read_json(''" + f + "/deep.json'')')", "deep.json", too_deep_typed},
        // An EXPLAIN is read from the tree of the query it explains, options and all.
        {"EXPLAIN SELECT * FROM read_json('" + f + "/deep.json', maximum_depth = 1)", "deep.json", too_deep},
        {"SELECT count(*) FROM read_json('" + f + "/deep.json.gz', maximum_depth = 1)", "deep.json.gz", too_deep},
        {"SELECT count(*) FROM read_json('" + f + "/broken.json.gz', maximum_depth = 1)", "broken.json.gz",
         "its gzip data does not decompress"},
        // A link is followed only to a file inside the folder, as the mount follows one.
        {"SELECT count(*) FROM read_json('" + f + "/link.json', maximum_depth = 1)", "link.json", outside_the_folder},
        {"SELECT * FROM read_csv('" + f + "/plain_link.csv')", "plain_link.csv", outside_the_folder},
        {"SELECT * FROM read_text('" + f + "/plain_link.csv')", "plain_link.csv", outside_the_folder},
        {"SELECT count(*) FROM read_csv('" + f + "/commented.csv.GZ', ignore_errors = true)", "commented.csv.GZ",
         "CSV has more than 20000 columns"},
        {"SELECT * FROM read_csv('" + f + "/pipe.csv')", "pipe.csv", "it is not a regular file"},
        {"SELECT * FROM '" + f + "/pipe.csv'", "pipe.csv", "it is not a regular file"},
        // Bytes read as they are take no reader's check, but a file holding Parquet's magic gets the
        // footer check whatever reads it.
        {"SELECT length(content) FROM read_text('" + f + "/plain.csv')", nullptr, "", "[[4]]"},
        {"SELECT count(*) FROM read_blob('" + f + "/deep.parquet')", "deep.parquet", "its schema nests 10001 levels deep"},
        {"SELECT count(*) FROM read_csv('" + f + "/deep.parquet')", "deep.parquet", "its schema nests 10001 levels deep"},
        {"SELECT count(*) FROM read_json('" + f + "/' || 'deep.json')", nullptr,
         "read_json is given an expression where its path goes"},
        {"SELECT count(*) FROM read_json('" + f + "/mid.json')", "mid.json", too_deep_typed},
        {"SELECT count(*) FROM read_json('" + f + "/mid.json', maximum_depth = 64)", nullptr, "", "[[1]]"},
        // A file read two ways is checked for each: passing the lighter read vouches nothing for the other.
        {"SELECT count(*) FROM read_json('" + f + "/mid.json'), read_json('" + f + "/mid.json', maximum_depth = 64)",
         "mid.json", too_deep_typed},
        {"SELECT count(*) FROM read_json('" + f + "/mid.json', maximum_depth = 64), '" + f + "/mid.json'", "mid.json",
         too_deep_typed},
        {"SELECT count(*) FROM read_json('" + f + "/mid.json', maximum_depth = ' 64 ')", nullptr, "", "[[1]]"},
        // DuckDB reads '2e3' as 2000 and '4e4' as 40000, where a plain parse stops at the 'e'.
        {"SELECT count(*) FROM read_json('" + f + "/mid.json', maximum_depth = '2e3')", nullptr,
         "The maximum_depth of read_json must be written as a whole number"},
        {"SELECT count(*) FROM read_csv('" + f + "/late_header.csv', skip = '4e4')", nullptr,
         "The skip of read_csv must be written as a whole number"},
        {"SELECT count(*) FROM read_parquet('" + f + "/deep.parquet')", "deep.parquet", "its schema nests 10001 levels deep"},
        {"SELECT count(*) FROM read_csv('" + f + "/wide.csv')", "wide.csv", "CSV has more than 20000 columns"},
        {"SELECT count(*) FROM read_csv('" + f + "/quoted_wide.csv')", nullptr, "", "[[0]]"},
        // DuckDB reads a delimiter "\t" written out as a tab, and an empty one as the NUL byte.
        {"SELECT count(*) FROM read_csv('" + f + "/wide_tabs.tsv', delim = '\\t')", "wide_tabs.tsv",
         "CSV has more than 20000 columns"},
        {"SELECT count(*) FROM read_csv('" + f + "/wide_nuls.txt', delim = '')", "wide_nuls.txt",
         "CSV has more than 20000 columns"},
        {"SELECT count(*) FROM read_csv('" + f + "/quoted_wide.csv', quote = '')", "quoted_wide.csv",
         "CSV has more than 20000 columns"},
        {"SELECT count(*) FROM read_csv('" + f + "/sections.csv', delim = '\u00a7')", "sections.csv",
         "CSV has more than 20000 columns"},
        // The check counts the file's bytes: DuckDB counts them decoded from the read's encoding.
        {"SELECT count(*) FROM read_csv('" + f + "/sections_latin1.csv', delim = '\u00a7', encoding = 'latin-1')",
         nullptr, "The delim of read_csv in latin-1 must be an ASCII character"},
        {"SELECT count(*) FROM read_csv('" + f + "/wide_utf16.csv', encoding = 'UTF-16')", nullptr,
         "read_csv in encoding \"UTF-16\" cannot be checked before it is read"},
        {"SELECT count(*) FROM read_csv('" + f + "/wide.csv', encoding = 'latin-1')", "wide.csv",
         "CSV has more than 20000 columns"},
        {"SELECT count(*) FROM read_csv('" + f + "/plain.csv', encoding = 'utf-8')", nullptr, "", "[[1]]"},
        {"COPY plain FROM '" + f + "/wide_utf16.csv' (ENCODING 'utf-16')", nullptr,
         "cannot be checked before it is read: the checks count the file's bytes", nullptr, "shadow_validate_sql"},
        // The records counted start where the reader starts, and reach as far as its sniffer.
        {"SELECT count(*) FROM read_csv('" + f + "/late_header.csv', skip = 40000)", "late_header.csv",
         "CSV has more than 20000 columns"},
        {"SELECT count(*) FROM read_csv('" + f + "/late_header.csv', sample_size = -1)", "late_header.csv",
         "CSV has more than 20000 columns"},
        // The sniffer passes over comment lines: 40,000 of them do not hide the header after them.
        {"SELECT count(*) FROM read_csv('" + f + "/late_header.csv', comment = 'n')", "late_header.csv",
         "CSV has more than 20000 columns"},
        {"SELECT count(*) FROM read_json('" + f + "/keys.jsonl')", "keys.jsonl", "more than 300000 distinct key paths"},
        // Keys whose values are of one kind become a map, unless the read turns that off.
        {"SELECT count(*) FROM read_json('" + f + "/wide_keys.jsonl')", nullptr, "", "[[20001]]"},
        {"SELECT count(*) FROM read_json('" + f + "/wide_keys.jsonl', map_inference_threshold = -1)", "wide_keys.jsonl",
         "more than 20000 distinct keys in one place, each of which would be a column"},
        // Detection merges the places of every file a read names.
        {"SELECT count(*) FROM read_json('" + f + "/merged_a.jsonl', map_inference_threshold = -1)", nullptr, "",
         "[[15000]]"},
        {"SELECT count(*) FROM read_json('" + f + "/merged_*.jsonl', map_inference_threshold = -1)", nullptr,
         "their JSON objects hold more than 20000 distinct keys in one place between them"},
        {"SELECT count(*) FROM read_json(['" + f + "/merged_a.jsonl', '" + f + "/merged_b.jsonl'], "
         "map_inference_threshold = -1)", nullptr, "their JSON objects hold more than 20000 distinct keys"},
        // Each call merges the keys of its own files, whichever other call read them first.
        {"SELECT count(*) FROM read_json(['" + f + "/merged_a.jsonl', '" + f + "/merged_b.jsonl'], "
         "map_inference_threshold = -1), read_json('" + f + "/merged_a.jsonl', map_inference_threshold = -1)",
         nullptr, "their JSON objects hold more than 20000 distinct keys"},
        {"SELECT count(*) FROM read_json('" + f + "/merged_a.jsonl', map_inference_threshold = -1), "
         "read_json(['" + f + "/merged_a.jsonl', '" + f + "/merged_b.jsonl'], map_inference_threshold = -1)",
         nullptr, "their JSON objects hold more than 20000 distinct keys"},
        // Read as JSON text, nothing is detected of its keys.
        {"SELECT count(*) FROM read_json_objects('" + f + "/keys.jsonl')", nullptr, "", "[[300001]]"},
        // A value is not checked before the query runs: the functions that recurse over one do not run.
        {"SELECT json_structure(repeat('[', 100000) || repeat(']', 100000))", nullptr, "json_structure is not run here"},
        {"SELECT count(*) FROM (SELECT 1) t, json_tree(repeat('[', 100000) || repeat(']', 100000))", nullptr,
         "json_tree is not run here"},
        {"SELECT json_valid(repeat('[', 100000) || repeat(']', 100000))", nullptr, "", "[[true]]"},
        // Planning SQL binds its readers, which read their files.
        {"SELECT json_serialize_plan('SELECT * FROM read_json(''" + f + "/deep.json'')')", "deep.json", too_deep_typed},
        {"SELECT json_serialize_plan(n::VARCHAR) FROM plain", nullptr,
         "json_serialize_plan is given an expression where its path goes"},
        // Read by tokens, a quoted function name is still a function.
        {"EXPLAIN SELECT * FROM \"read_json\"('" + f + "/deep.json')", "deep.json", too_deep_typed},
        // A name holding glob characters is read as that file when it exists.
        {"SELECT count(*) FROM read_json('" + f + "/x[1].json', maximum_depth = 1)", "x[1].json", too_deep},
        // ".." after a link to a folder leaves the folder, though the path's text stays inside.
        {"SELECT count(*) FROM read_json('" + f + "/outlink/../outside/deep.json', maximum_depth = 1)",
         "outlink/../outside/deep.json", outside_the_folder},
        {"SELECT count(*) FROM read_json('" + f + "/outlink/../outside/*.json', maximum_depth = 1)",
         "outlink/../outside/deep.json", outside_the_folder},
        {"SELECT json_merge_patch(repeat('{\"a\":', 1000000) || '1' || repeat('}', 1000000), repeat('{\"a\":', 1000000) "
         "|| '2' || repeat('}', 1000000))",
         nullptr, "json_merge_patch is not run here"},
        {"SELECT length(json_pretty(repeat('[', 10000) || repeat(']', 10000)))", nullptr, "json_pretty is not run here"},
        {"SELECT json_deserialize_sql(json_serialize_sql('SELECT 1'))", nullptr, "json_deserialize_sql is not run here"},
        {"SELECT count(*) FROM sql_auto_complete(repeat('(', 100000) || '1' || repeat(')', 100000))", nullptr,
         "sql_auto_complete is not run here"},
        {"SELECT count(*) FROM check_peg_parser(repeat('(', 100000) || '1' || repeat(')', 100000))", nullptr,
         "check_peg_parser is not run here"},
        // The structure from_json is given is checked as written; a real one answers.
        {"SELECT from_json('1', repeat('[', 100000) || '\"INTEGER\"' || repeat(']', 100000))", nullptr,
         "The structure of from_json must be written as a text literal"},
        {"SELECT json_transform('1', '" + std::string(1001, '[') + "\"INTEGER\"" + std::string(1001, ']') + "')", nullptr,
         "The structure of json_transform nests deeper than 1000 levels"},
        {"SELECT from_json('{\"a\": [1, 2]}', '{\"a\": [\"INTEGER\"]}')::VARCHAR", nullptr, "", R"([["{'a': [1, 2]}"]])"},
        // A FROM name is read by the reader DuckDB picks for it: a name holding a reader's extension
        // before a '?' is a glob that reads deep.jsonl as JSON.
        {"SELECT count(*) FROM '" + f + "/deep.json?'", "deep.jsonl", too_deep_typed, nullptr},
        {"SELECT count(*) FROM '" + f + "/*.json?*'", nullptr, "Refused to read \"" + f + "/", nullptr},
        {"DESCRIBE '" + f + "/deep.json?'", "deep.jsonl", too_deep_typed, nullptr},
        {"SELECT * FROM query_table('" + f + "/deep.json?')", "deep.jsonl", too_deep_typed, nullptr},
        {"SELECT * FROM histogram('" + f + "/deep.json?', a)", "deep.jsonl", too_deep_typed, nullptr},
        // Read as DuckDB reads it: an escaped quote hides nothing, and a backtick is no quote.
        {"EXPLAIN " + escaped_quote + "* FROM read_json('" + f + "/deep.json')", "deep.json", too_deep_typed, nullptr},
        {escaped_quote + "* FROM read_json('" + f + "/deep.json')", "deep.json", too_deep_typed, nullptr},
        {"EXPLAIN " + escaped_quote + million_brackets, nullptr, "json_structure is not run here", nullptr},
        {escaped_quote + million_brackets, nullptr, "json_structure is not run here", nullptr},
        {"SELECT " + million_brackets, nullptr, "json_structure is not run here", nullptr, "shadow_validate_sql"},
        {"SELECT * FROM query('SELECT " + quoted_inside(million_brackets) + "')", nullptr,
         "json_structure is not run here"},
        // What the gate refuses anyway is refused before it is prepared, which would read the file.
        {"COPY plain FROM '" + f + "/deep.data' (FORMAT json)", nullptr, not_a_query, nullptr},
        {"EXPLAIN COPY plain FROM '" + f + "/deep.data' (FORMAT json)", nullptr, "EXPLAIN of a non-query", nullptr},
        {"PRAGMA table_info('" + f + "/deep.json')", nullptr, "PRAGMA statements are not allowed here", nullptr},
        // DuckDB cannot read a Unicode-escaped name, and nothing of its text is run.
        {"SELECT count(*) FROM U&\"" + f + "/deep\\002ejson\"", nullptr, "Parser Error", nullptr},
        {"SELECT U&'\\0027' AS q, * FROM read_json('" + f + "/deep.json')", nullptr, "Parser Error", nullptr},
    };
    expect_reads(f, reads);
}

// DuckDB reads more than the path's text names: a reader given a folder reads every file of its
// extension beneath it, a pattern ending in ** every file beneath, and a bracket matches bytes by
// DuckDB's own rule ('^' is no negation there). Each is named as DuckDB names it, so the files it
// reads get their checks.
TEST_F(DamagedFiles, AReadOfAFolderOrAPatternChecksEveryFileDuckDbMatches) {
    const std::filesystem::path folder = fixtures_ / "nested";
    const std::string deep = "{\"a\":" + nest(200000, "o") + "}\n";
    std::filesystem::create_directories(folder / "sub" / "deeper");
    std::filesystem::create_directories(folder / "named.json");
    write_text(folder / "plain.csv", "n\n1\n");
    write_text(folder / "sub" / "deeper" / "deep.json", deep);
    write_text(folder / "named.json" / "deep.json", deep);
    write_text(folder / "ab.json", deep);
    std::string wide;
    for (int i = 0; i <= 20000; ++i) wide += (i ? "," : "") + std::to_string(i);
    write_text(folder / "sub" / "wide.csv", wide + "\n");
    const std::filesystem::path outside = fixtures_ / "beside";
    std::filesystem::create_directories(outside);
    write_text(outside / "secret.csv", "secret\n42\n");
    std::filesystem::create_directory_symlink(outside, folder / "outlink");
    const std::string f = folder.string();
    const std::string too_deep = "JSON nests deeper than 1000 levels";
    const Read reads[] = {
        {"SELECT count(*) FROM read_json('" + f + "/sub')", "sub/deeper/deep.json", too_deep},
        {"SELECT count(*) FROM read_json('" + f + "/sub/')", "sub/deeper/deep.json", too_deep},
        {"SELECT count(*) FROM read_ndjson_objects('" + f + "')", "sub/deeper/deep.json", "JSON nests deeper"},
        {"SELECT count(*) FROM read_json(['" + f + "/plain.csv', '" + f + "/sub'])", "sub/deeper/deep.json", too_deep},
        {"SELECT count(*) FROM '" + f + "/named.json'", "named.json/deep.json", too_deep},
        {"SELECT count(*) FROM read_csv('" + f + "/sub')", "sub/wide.csv", "CSV has more than 20000 columns"},
        // A link to a folder outside is followed by DuckDB to every file beneath it.
        {"SELECT * FROM read_csv('" + f + "/outlink')", "outlink/secret.csv",
         "resolves to \"" + (outside / "secret.csv").string() + "\", outside the folder"},
        {"SELECT count(*) FROM read_json('" + f + "/sub/**')", "sub/deeper/deep.json", too_deep},
        {"SELECT count(*) FROM read_text('" + f + "/sub/**')", nullptr, "", "[[2]]"},
        {"SELECT count(*) FROM read_json('" + f + "/[^a]b.json')", "ab.json", too_deep},
        {"SELECT count(*) FROM read_json('" + f + "/?b.json')", "ab.json", too_deep},
        // DuckDB's rule for a backslash in a pattern is not the system's.
        {"SELECT count(*) FROM read_json('" + f + "/\\ab*.json')", nullptr, "backslash"},
        // A folder with no file of the reader's extension is read as nothing.
        {"SELECT count(*) FROM read_text('" + f + "/sub')", nullptr, "", "[[0]]"},
    };
    expect_reads(f, reads);
}

// A reader holds a record whole while it reads it, and DuckDB's CSV reader reads a compressed
// file in buffers of the size a read asks for. A read that raises them past DuckDB's defaults may
// hold only what the file's size bounds, as its decoded bytes are: read with them raised, a 600 KB
// gzip of one 600 MB record took 9.8 GB as JSON and 6.2 GB as CSV. The CSV check reads as far as
// the sniffer samples, within the same bound. The files are in a folder of their own, which the
// mount does not read.
TEST_F(DamagedFiles, AReadThatRaisesItsBuffersHoldsNoMoreThanTheFilesSizeBounds) {
    const std::filesystem::path folder = fixtures_ / "records";
    std::filesystem::create_directories(folder / "held");
    write_text(folder / "plain.csv", "n\n1\n");
    write_text(folder / "held" / "short.csv", "a\n1\n");
    const std::string mib(1 << 20, 'x');
    const auto gzip_record = [&](const char* name, const char* before, const char* after) {
        gzFile gz = gzopen((folder / "held" / name).c_str(), "wb1");
        gzputs(gz, before);
        for (int i = 0; i < 600; ++i) gzwrite(gz, mib.data(), static_cast<unsigned>(mib.size()));
        gzputs(gz, after);
        gzclose(gz);
    };
    gzip_record("long.json.gz", "{\"a\":\"", "\"}\n");
    gzip_record("long.csv.gz", "a\n", "\n");
    {
        // 300 MiB of comment lines before a header: DuckDB's sniffer passes over them, holding what
        // it read (1.2 GiB of them took 1.27 GB), to sample the records after them.
        const std::string comments = [] {
            std::string lines;
            for (int i = 0; i < (1 << 18); ++i) lines += "#c\n";
            return lines;
        }();
        gzFile gz = gzopen((folder / "held" / "commented.csv.gz").c_str(), "wb1");
        for (int i = 0; i < 400; ++i) gzwrite(gz, comments.data(), static_cast<unsigned>(comments.size()));
        gzputs(gz, "a,b\n1,2\n");
        gzclose(gz);
        write_text(folder / "held" / "noted.csv", "# exported nightly\n\na,b\n1,2\n");
    }
    {
        std::ofstream plain(folder / "held" / "long.json", std::ios::binary);
        plain << "{\"a\":\"";
        for (int i = 0; i < 20; ++i) plain << mib;
        plain << "\"}\n{\"a\":\"y\"}\n";
    }
    const std::string f = folder.string();
    const std::string held = f + "/held/";
    const char* too_large = "more than a read may hold at once";
    const Read reads[] = {
        {"SELECT length(a) FROM read_json('" + held + "long.json.gz', maximum_object_size = 2000000000)",
         "held/long.json.gz", "it holds a JSON record of 629145608 bytes, more than a read may hold at once"},
        {"SELECT length(json) FROM read_json_objects('" + held + "long.json.gz', maximum_object_size = 700000000)",
         "held/long.json.gz", too_large},
        // DuckDB's own bound stops the read that does not raise it.
        {"SELECT length(a) FROM read_json('" + held + "long.json.gz')", nullptr, "maximum_object_size"},
        // A record no longer than its plain file reads, with the bound raised as it needs.
        {"SELECT max(length(a)) FROM read_json('" + held + "long.json', maximum_object_size = 30000000)", nullptr, "",
         "[[20971520]]"},
        {"SELECT length(a) FROM read_csv('" + held + "long.csv.gz', buffer_size = 700000000)", "held/long.csv.gz",
         "a compressed file may not be read in buffers of 700000000 bytes"},
        {"SELECT length(a) FROM read_csv('" + held + "long.csv.gz', max_line_size = 700000000)", "held/long.csv.gz",
         "a compressed file may not be read in buffers of 11200000000 bytes"},
        {"SELECT count(*) FROM read_csv('" + held + "short.csv', buffer_size = 700000000)", nullptr, "", "[[1]]"},
        // The sniffer samples the records after the comment lines, which the check must reach too.
        {"SELECT count(*) FROM read_csv('" + held + "commented.csv.gz', comment = '#')", "held/commented.csv.gz",
         "records DuckDB's sniffer samples run past its first 268435456 bytes"},
        {"SELECT count(*) FROM read_csv('" + held + "noted.csv', comment = '#')", nullptr, "", "[[1]]"},
    };
    expect_reads(f, reads);
}

// One read of the table above, given as {"folder", "command", "sql", "answers"}: the folder
// mounted as the page mounts it, the command's rows or error, then what the plain table answers.
TEST(DamagedFilesInAChild, RunsOneRead) {
    const auto input = testing::bounded_child_input();
    if (!input) GTEST_SKIP() << "run in a child process by the table of a user's own reads";
    const Json asked = Json::parse(*input);
    testing::SessionRuntime rt{false};
    ::testing::internal::CaptureStdout();
    rt.ok("configure_local_engine", {{"path", asked["folder"]}});
    ::testing::internal::GetCapturedStdout();
    Json answer;
    const std::string command = asked["command"].get<std::string>();
    if (asked["answers"].get<bool>()) answer["rows"] = rt.ok(command, {{"sql", asked["sql"]}})["rows"];
    else answer["error"] = rt.error(command, {{"sql", asked["sql"]}});
    answer["plain"] = rt.ok("execute_query", {{"sql", "SELECT n FROM plain"}})["rows"];
    testing::answer_bounded_child(answer.dump());
}

TEST_F(DamagedFiles, WorkbooksAreReadOrRefusedWithTheirOwnError) {
    testing::make_workbooks(fixtures_.path(), "damaged");
    const char* outside = "outside the sheet";
    const char* too_many_cells = "more than the 16777216 cells a sheet may have";
    const char* laid_out = "1048576 rows by 16384 columns lays out more than the 268435456 cells a sheet may";
    const char* doctype = "declares a document type, which no workbook part has";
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
        {"xlsx_far_corner", "bad.xlsx", laid_out, nullptr, nullptr},
        {"xlsb_far_corner", "bad.xlsb", laid_out, nullptr, nullptr},
        {"ods_repeats_multiplied", "bad.ods", too_many_cells, nullptr, nullptr},
        {"ods_four_billion_spaces", "bad.ods", "more than the 268435456 bytes of text a sheet may hold", nullptr, nullptr},
        // Only cells with content count as the sheet's cells; the empty ones as what it lays out.
        {"xlsx_stray_value_near_row_1000000", "bad.xlsx", nullptr, "SELECT count(*), count(c0), max(c19) FROM bad",
         R"([[999999,0,"stray"]])"},
        {"ods_stray_value_near_row_1000000", "bad.ods", nullptr, "SELECT count(*), count(c0), max(c19) FROM bad",
         R"([[999999,0,"stray"]])"},
        // Parts are streamed, so their size is no limit; entities are never defined.
        {"xlsx_sheet_past_256_mib", "bad.xlsx", nullptr, "SELECT v FROM bad", R"([["ok"]])"},
        {"ods_content_past_256_mib", "bad.ods", nullptr, "SELECT v FROM bad", R"([["ok"]])"},
        {"xlsx_billion_laughs", "bad.xlsx", doctype, nullptr, nullptr},
        {"xlsx_shared_strings_read_a_file", "bad.xlsx", doctype, nullptr, nullptr},
        {"ods_billion_laughs", "bad.ods", doctype, nullptr, nullptr},
        {"xlsx_runs_past_the_nesting_bound", "bad.xlsx", "nests elements deeper than 100000 levels", nullptr, nullptr},
        {"ods_tag_past_8_mib", "bad.ods", "holds a tag, comment or instruction of more than 8388608 bytes", nullptr,
         nullptr},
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
