// Damaged and hostile Avro and Parquet files in a folder the page mounts: each is refused with its
// own failure line, and the rest of the folder mounts and answers.
#include "memory/temp_dir.hpp"
#include "query_engine/embedded/embedded_session.hpp"
#include "session_runtime.hpp"
#include "support/avro_by_hand.hpp"
#include "support/bounded_child.hpp"
#include "support/deflate_once.hpp"
#include "support/parquet_by_hand.hpp"

#include <avro.h>
#include <gtest/gtest.h>

#include <fstream>

namespace varnoth {
namespace {

using namespace testing::avro_by_hand;

struct BadFile {
    std::string name;
    std::string bytes;
    std::string reason;  // in its failure line
};

const std::string kEnum = R"({"type":"enum","name":"E","symbols":["a","b"]})";

// A container whose one block says it holds `claimed` bytes, followed by only a few.
std::string block_claiming(int64_t claimed) {
    std::string file = container({{"avro.schema", record_of(R"("int")")}}, {});
    return file + zigzag(1) + zigzag(claimed) + "abc";
}

std::vector<BadFile> bad_avro_files() {
    const std::string enum_record = record_of(kEnum);
    const std::string long_record = record_of(R"("long")");
    const std::string symbols_past = "enum index 77 of type E is not one of its symbols";
    const std::string cut_short = "record 1 of block 1: the block ends inside it";
    // An enum anywhere in a value is checked, not only a column's own.
    const auto enum_in = [](const std::string& type) { return record_of(type); };
    const std::string twice = "names its schema twice";
    std::string torn = container(record_of(R"("int")"), {1, zigzag(1)});
    torn.back() ^= 1;
    return {
        {"enum_past_end.avro", container(enum_record, {2, zigzag(1) + zigzag(77)}), "record 2 of block 1: " + symbols_past},
        {"enum_negative.avro", container(enum_record, {1, zigzag(-5)}), "enum index -5 of type E is not one of its symbols"},
        {"enum_in_array.avro", container(enum_in(R"({"type":"array","items":)" + kEnum + "}"),
                                         {1, zigzag(2) + zigzag(1) + zigzag(77) + zigzag(0)}),
         symbols_past},
        {"enum_in_map.avro", container(enum_in(R"({"type":"map","values":)" + kEnum + "}"),
                                       {1, zigzag(1) + text("k") + zigzag(77) + zigzag(0)}),
         symbols_past},
        {"enum_in_record.avro",
         container(enum_in(R"({"type":"record","name":"In","fields":[{"name":"e","type":)" + kEnum + "}]}"), {1, zigzag(77)}),
         symbols_past},
        {"enum_in_union.avro", container(enum_in(R"(["int",)" + kEnum + "]"), {1, zigzag(1) + zigzag(77)}), symbols_past},
        {"enum_by_reference.avro",
         container(R"({"type":"record","name":"R","fields":[{"name":"a","type":)" + kEnum + R"(},{"name":"b","type":"E"}]})",
                   {1, zigzag(0) + zigzag(77)}),
         symbols_past},
        // Either order: the library reads one schema, the header's first entry names the other.
        {"enum_then_long.avro", container({{"avro.schema", enum_record}, {"avro.schema", long_record}}, {{1, zigzag(5)}}),
         twice},
        {"long_then_enum.avro", container({{"avro.schema", long_record}, {"avro.schema", enum_record}}, {{1, zigzag(1)}}),
         twice},
        {"deep_list.avro", container(linked_list_schema(), {1, linked_list_data(100000)}),
         "record 1 of block 1: it nests deeper than 2000 levels"},
        {"list_past_the_bound.avro", container(linked_list_schema(), {1, linked_list_data(2000)}),
         "it nests deeper than 2000 levels"},
        {"self_record.avro",
         container(R"({"type":"record","name":"S","fields":[{"name":"a","type":"int"},{"name":"s","type":"S"}]})",
                   {1, zigzag(1)}),
         "type S contains itself"},
        // Each level of a list makes far more values than the byte of its union index.
        {"list_of_doubling.avro",
         container(R"({"type":"record","name":"L","fields":[{"name":"d","type":)" + doubling_schema(10, R"("null")") +
                       R"(},{"name":"next","type":["null","L"]}]})",
                   {1, zigzag(0)}),
         "type L makes 3074 values from as few as 1 bytes a level"},
        // Avro C keeps the first definition and loses what it made of the second.
        {"type_defined_twice.avro",
         container(R"({"type":"record","name":"R","fields":[)"
                   R"({"name":"a","type":{"type":"record","name":"In","fields":[{"name":"x","type":"int"}]}},)"
                   R"({"name":"b","type":["null",{"type":"record","name":"In","fields":[{"name":"y","type":"long"}]}]}]})",
                   {1, zigzag(1) + zigzag(0)}),
         "type In is defined twice"},
        {"fixed_negative.avro", container(record_of(R"({"type":"fixed","name":"F","size":-4})"), {1, "abc"}),
         "fixed type F has size -4"},
        {"fixed_huge.avro", container(record_of(R"({"type":"fixed","name":"F","size":9000000000000})"), {1, "abc"}),
         "fixed type F has size 9000000000000"},
        {"nulls_without_end.avro", container(record_of(R"({"type":"array","items":"null"})"), {1, zigzag(1LL << 40) + zigzag(0)}),
         "array items of type null take no bytes"},
        {"rows_without_data.avro", container(record_of(R"("null")"), {1LL << 40, ""}), "its records hold no data"},
        {"doubling.avro", container(doubling_schema(30), {0, ""}), "expands to more than"},
        {"union_past_end.avro", container(record_of(R"(["null","int"])"), {1, zigzag(7) + zigzag(3)}),
         "record 1 of block 1: union index 7 is not one of its 2 branches"},
        {"string_past_end.avro", container(record_of(R"("string")"), {1, zigzag(1000000) + "abc"}), cut_short},
        {"deflate_bomb.avro",
         container({{"avro.schema", record_of(R"("int")")}, {"avro.codec", "deflate"}}, {{1, deflated_zeros(129 << 20)}}),
         "block 1 decompresses to more than 134217728 bytes"},
        {"snappy_claim.avro",
         container({{"avro.schema", record_of(R"("int")")}, {"avro.codec", "snappy"}},
                   {{1, "\x81\x80\x80\x40" + std::string(8, 'x')}}),
         "block 1 decompresses to more than 134217728 bytes"},
        {"deflate_without_end.avro",
         container({{"avro.schema", record_of(R"("int")")}, {"avro.codec", "deflate"}}, {{1, testing::deflate_once(zigzag(1), -15, Z_SYNC_FLUSH)}}),
         "block 1 is cut short: its compressed data does not end"},
        // One bound for every codec: an uncompressed block is read whole too.
        {"stored_block_too_big.avro", block_claiming((128 << 20) + 1), "block 1 holds more than 134217728 bytes"},
        {"zstd.avro", container({{"avro.schema", record_of(R"("int")")}, {"avro.codec", "zstandard"}}, {{1, zigzag(1)}}),
         "compressed with the zstandard codec, which this build cannot read"},
        {"negative_count.avro", container(record_of(R"("int")"), {-3, zigzag(1)}), "block 1 has a negative count or size"},
        {"wrong_sync.avro", torn, "block 1 does not end in the file's sync marker"},
        // Schema members of the wrong JSON type give the file's own error, not the JSON library's.
        {"precision_as_text.avro",
         container(record_of(R"({"type":"bytes","logicalType":"decimal","precision":"10","scale":2})"), {1, text("a")}),
         "the schema's precision of field f is string \"10\", not a whole number"},
        {"scale_as_fraction.avro",
         container(record_of(R"({"type":"bytes","logicalType":"decimal","precision":10,"scale":1.5})"), {1, text("a")}),
         "the schema's scale of field f is floating point `1.5`, not a whole number"},
        {"logical_type_as_number.avro", container(record_of(R"({"type":"long","logicalType":7})"), {1, zigzag(1)}),
         "the schema's logicalType of field f is integer `7`, not a string"},
        {"field_name_as_number.avro",
         container(R"({"type":"record","name":"R","fields":[{"name":5,"type":"int"}]})", {1, zigzag(1)}), "Invalid field name"},
        {"array_past_end.avro", container(record_of(R"({"type":"array","items":"int"})"), {1, zigzag(-(1LL << 40)) + zigzag(5)}),
         cut_short},
    };
}

// Rows {n, s} written by Avro C itself with `codec`, over several blocks.
void write_with_library(const std::filesystem::path& path, const char* codec, int rows) {
    const std::string json =
        R"({"type":"record","name":"Row","fields":[{"name":"n","type":"long"},{"name":"s","type":"string"}]})";
    avro_schema_t schema = nullptr;
    ASSERT_EQ(avro_schema_from_json_length(json.data(), json.size(), &schema), 0) << avro_strerror();
    avro_file_writer_t writer = nullptr;
    ASSERT_EQ(avro_file_writer_create_with_codec(path.c_str(), schema, &writer, codec, 0), 0) << avro_strerror();
    avro_value_iface_t* iface = avro_generic_class_from_schema(schema);
    avro_value_t row;
    avro_generic_value_new(iface, &row);
    for (int i = 0; i < rows; ++i) {
        avro_value_t n, s;
        avro_value_get_by_index(&row, 0, &n, nullptr);
        avro_value_get_by_index(&row, 1, &s, nullptr);
        avro_value_set_long(&n, i);
        avro_value_set_string(&s, ("row number " + std::to_string(i)).c_str());
        ASSERT_EQ(avro_file_writer_append_value(writer, &row), 0) << avro_strerror();
    }
    avro_file_writer_close(writer);
    avro_value_decref(&row);
    avro_value_iface_decref(iface);
    avro_schema_decref(schema);
}

// Mounts the folder as the page does: the tables are `loaded`, and each bad file has its failure
// line with its reason.
void expect_mount(const testing::SessionRuntime& rt, const testing::TempDir& folder, const std::vector<BadFile>& bad,
                  std::vector<std::string> loaded) {
    ::testing::internal::CaptureStdout();
    Json tables = rt.ok("configure_local_engine", {{"path", folder.path().string()}});
    const std::string output = ::testing::internal::GetCapturedStdout();
    std::vector<std::string> names = tables.get<std::vector<std::string>>();
    std::sort(names.begin(), names.end());
    std::sort(loaded.begin(), loaded.end());
    EXPECT_EQ(names, loaded);
    for (const BadFile& file : bad) {
        const std::string line = "⚠️ Failed to load file \"" + (folder / file.name).string() + "\": ";
        const size_t at = output.find(line);
        if (at == std::string::npos) {
            ADD_FAILURE() << file.name << " has no failure line\n" << output;
            continue;
        }
        EXPECT_NE(output.substr(at, output.find('\n', at) - at).find(file.reason), std::string::npos)
            << file.name << "\n" << output;
    }
}

TEST(HostileAvro, EachBadFileIsRefusedWhileTheFolderMountsAndAnswers) {
    testing::TempDir folder;
    std::ofstream(folder / "plain.csv") << "id\n1\n2\n";
    // A sound enum, list and doubling schema beside them still read.
    std::ofstream(folder / "good_enum.avro", std::ios::binary) << container(record_of(kEnum), {2, zigzag(1) + zigzag(0)});
    std::ofstream(folder / "short_list.avro", std::ios::binary)
        << container(R"({"type":"record","name":"N","fields":[{"name":"n","type":{"type":"array","items":"int"}}]})",
                     {1, zigzag(2) + zigzag(4) + zigzag(6) + zigzag(0)});
    std::ofstream(folder / "doubling_small.avro", std::ios::binary)
        << container(doubling_schema(2), {1, std::string(4, '\x02')});
    // Types that contain themselves: lists and trees as deep as the walk allows, a nested enum.
    std::ofstream(folder / "list.avro", std::ios::binary)
        << container(linked_list_schema(), {4, linked_list_data(1) + linked_list_data(10) + linked_list_data(1000) +
                                                   linked_list_data(1999)});
    std::ofstream(folder / "tree.avro", std::ios::binary) << container(
        R"({"type":"record","name":"T","fields":[{"name":"kids","type":{"type":"array","items":"T"}}]})",
        {1, zigzag(2) + zigzag(0) + zigzag(1) + zigzag(0) + zigzag(0) + zigzag(0)});
    std::ofstream(folder / "nested_enum.avro", std::ios::binary)
        << container(record_of(R"({"type":"map","values":["null",{"type":"array","items":)" + kEnum + "}]}"),
                     {1, zigzag(2) + text("k\"1") + zigzag(1) + zigzag(2) + zigzag(1) + zigzag(0) + zigzag(0) + text("z") +
                             zigzag(0) + zigzag(0)});
    for (const char* codec : {"null", "deflate", "snappy", "lzma"})
        write_with_library(folder / (std::string("written_") + codec + ".avro"), codec, 5000);
    const std::vector<BadFile> bad = bad_avro_files();
    for (const BadFile& file : bad) std::ofstream(folder / file.name, std::ios::binary) << file.bytes;

    testing::SessionRuntime rt;
    expect_mount(rt, folder, bad,
                 {"doubling_small", "good_enum", "list", "nested_enum", "plain", "short_list", "tree", "written_deflate",
                  "written_lzma", "written_null", "written_snappy"});
    EXPECT_EQ(rt.ok("execute_query", {{"sql", "select count(*) from plain"}})["rows"], Json::parse("[[2]]"));
    EXPECT_EQ(rt.ok("execute_query", {{"sql", "select f from good_enum"}})["rows"], Json::parse(R"([["b"], ["a"]])"));
    EXPECT_EQ(rt.ok("execute_query", {{"sql", "select n from short_list"}})["rows"], Json::parse(R"([["[4, 6]"]])"));
    EXPECT_EQ(rt.ok("execute_query", {{"sql", R"(select (length(next) - length(replace(next, '"next"', ''))) // 6 from list)"}})["rows"],
              Json::parse("[[1], [10], [1000], [1999]]"));
    EXPECT_EQ(rt.ok("execute_query", {{"sql", "select kids from tree"}})["rows"],
              Json::parse(R"([["[{\"kids\": []}, {\"kids\": [{\"kids\": []}]}]"]])"));
    EXPECT_EQ(rt.ok("execute_query", {{"sql", "select f from nested_enum"}})["rows"],
              Json::parse(R"([["{\"k\\\"1\": {\"array\": [\"b\", \"a\"]}, \"z\": null}"]])"));
    for (const char* codec : {"null", "deflate", "snappy", "lzma"})
        EXPECT_EQ(rt.ok("execute_query", {{"sql", std::string("select count(*), max(s) from written_") + codec}})["rows"],
                  Json::parse(R"([[5000, "row number 999"]])"))
            << codec;
}

// The tables, the output and the plain CSV's answer of a mount of `folder`, quietly.
Json mount(const std::filesystem::path& folder) {
    testing::SessionRuntime rt(false);
    ::testing::internal::CaptureStdout();
    const Json tables = rt.ok("configure_local_engine", {{"path", folder.string()}});
    const std::string output = ::testing::internal::GetCapturedStdout();
    const Json rows = rt.ok("execute_query", {{"sql", "select count(*) from plain"}})["rows"];
    return {{"tables", tables}, {"output", output}, {"rows", rows}};
}

// The mount of the folder a memory-bounded child is given (see mount_in_child).
TEST(HostileFilesInAChild, MountsItsFolder) {
    const auto folder = testing::bounded_child_input();
    if (!folder) GTEST_SKIP() << "run in a child process by the tests of files that decode to gigabytes";
    testing::answer_bounded_child(mount(*folder).dump());
}

// Mounts the folder in a child process that may map 2 GiB more than the mount of a plain CSV
// does: a file that decodes to gigabytes ends the child and fails the test, and nothing else.
Json mount_in_child(const testing::TempDir& folder) {
    testing::TempDir plain;
    std::ofstream(plain / "plain.csv") << "id\n1\n";
    const std::string answer = testing::run_with_headroom("HostileFilesInAChild.MountsItsFolder", plain.path().string(),
                                                          folder.path().string(), uint64_t{2} << 30);
    return answer.empty() ? Json() : Json::parse(answer);
}

TEST(HostileAvro, SmallFilesThatDecodeToGigabytesAreRefusedWithinAMemoryLimit) {
    testing::TempDir folder;
    std::ofstream(folder / "plain.csv") << "id\n1\n2\n";
    // Sixty deflate blocks of one record each, a 100 MB string: 5.8 MB on disk. Each block is
    // within its own bound; together they would be 6 GB of rows.
    const std::string block = deflated(zigzag(100'000'000), 100'000'000, 'a');
    std::vector<Block> blocks(60, Block{1, block});
    std::ofstream(folder / "strings.avro", std::ios::binary)
        << container({{"avro.schema", record_of(R"("string")")}, {"avro.codec", "deflate"}}, blocks);
    const uint64_t size = std::filesystem::file_size(folder / "strings.avro");

    const Json mounted = mount_in_child(folder);
    EXPECT_EQ(mounted["tables"], Json::parse(R"(["plain"])"));
    EXPECT_EQ(mounted["rows"], Json::parse("[[2]]"));
    const std::string output = mounted["output"].get<std::string>();
    EXPECT_NE(output.find("strings.avro\": Avro error: cannot open " + (folder / "strings.avro").string() +
                          ": its blocks decompress to more than " + std::to_string(size * 100) +
                          " bytes (100 times the file's size, at least 268435456)"),
              std::string::npos)
        << output;
}

// A query of the mounted folder through the page's two roads, the direct query and a polled job:
// the rows each answers, or its error.
Json query_both_roads(const std::filesystem::path& folder, const std::string& sql) {
    testing::SessionRuntime rt;
    ::testing::internal::CaptureStdout();
    rt.ok("configure_local_engine", {{"path", folder.string()}});
    ::testing::internal::GetCapturedStdout();
    const testing::Answer direct = rt.answer("execute_query", {{"sql", sql}});
    const Json job = rt.poll(rt.ok("submit_query_execution_job", {{"sql", sql}})["job_id"]);
    // A failed job has no result: its error is the answer's.
    const Json result = job.value("result", Json());
    return {{"direct_rows", direct.ok ? Json::parse(direct.body).value("rows", Json()) : Json()},
            {"direct_error", direct.ok ? Json() : Json(direct.body)},
            {"job_rows", result.is_object() ? result.value("rows", Json()) : Json()},
            {"job_reason", job.value("truncation_reason", Json())}, {"job_error", job.value("error", Json())}};
}

// The query a memory-bounded child is given, {"folder", "sql"} (see query_in_child).
TEST(HostileFilesInAChild, AnswersItsQuery) {
    const auto input = testing::bounded_child_input();
    if (!input) GTEST_SKIP() << "run in a child process by the tests of files that decode to gigabytes";
    const Json asked = Json::parse(*input);
    testing::answer_bounded_child(query_both_roads(asked["folder"].get<std::string>(), asked["sql"]).dump());
}

// Answers `sql` over the folder in a child that may map 1 GiB more than the same roads over a
// plain CSV do.
Json query_in_child(const testing::TempDir& folder, const std::string& sql) {
    testing::TempDir plain;
    std::ofstream(plain / "plain.csv") << "id\n1\n";
    const std::string answer = testing::run_with_headroom(
        "HostileFilesInAChild.AnswersItsQuery", Json{{"folder", plain.path().string()}, {"sql", "SELECT * FROM plain"}}.dump(),
        Json{{"folder", folder.path().string()}, {"sql", sql}}.dump(), uint64_t{1} << 30);
    return answer.empty() ? Json() : Json::parse(answer);
}

// Writes `rows` rows that all name one dictionary text of `length` control characters.
void write_texts(const testing::TempDir& folder, const std::string& name, int rows, int length) {
    embedded::SandboxAccess access;
    access.directories.push_back(std::filesystem::canonical(folder.path()));
    embedded::EmbeddedSession(access).run_trusted(
        "COPY (SELECT repeat(chr(1), " + std::to_string(length) + ") AS s FROM range(" + std::to_string(rows) + ")) TO '" +
        (folder / name).string() + "' (FORMAT parquet, COMPRESSION zstd, STRING_DICTIONARY_PAGE_SIZE_LIMIT 100000000)");
    ASSERT_LT(std::filesystem::file_size(folder / name), 4096u);
}

// 250 rows that each hold one dictionary text of a million control characters, 1.4 KB on disk: 250
// MB as DuckDB reads them (within what a file may decode to), 1.5 GB as answer text. The byte cap
// stops the reading at the first row.
TEST(HostileParquet, ASmallFileThatDecodesToGigabytesOfTextIsCutByTheByteCapWithinAMemoryLimit) {
    testing::TempDir folder;
    std::ofstream(folder / "plain.csv") << "id\n1\n2\n";
    write_texts(folder, "texts.parquet", 250, 1'000'000);

    const Json answered = query_in_child(folder, "SELECT * FROM texts");
    EXPECT_EQ(answered["direct_rows"], Json::array());
    EXPECT_EQ(answered["job_rows"], Json::array());
    EXPECT_EQ(answered["job_reason"], "Result truncated at 0 bytes (cap 5242880 bytes).");
    EXPECT_EQ(answered["job_error"], nullptr);
}

// Every statement of a text is read within the caps, not only the last: the first here is 2 GB of
// rows of 1 KB, of which the caps keep 5,000 and nothing is held past a chunk in flight.
TEST(HostileParquet, EveryStatementOfATextIsReadWithinTheCaps) {
    testing::TempDir folder;
    std::ofstream(folder / "plain.csv") << "id\n1\n2\n";
    const Json answered = query_in_child(folder, "SELECT repeat('x', 1000) AS s FROM range(2000000); SELECT id FROM plain");
    EXPECT_EQ(answered["direct_rows"], Json::parse("[[1], [2]]"));
    EXPECT_EQ(answered["job_rows"], Json::parse("[[1], [2]]"));
}

// The file as a user hands it over: 300 rows that all name one dictionary text of ten million
// control characters, 1.6 KB on disk and 3 GB as DuckDB would read it. It is refused at the mount
// and wherever a query names it, while a real file with one long entry among short ones mounts.
TEST(HostileParquet, ASmallFileThatDecodesPastItsBoundIsRefusedOnEveryRoadWithinAMemoryLimit) {
    testing::TempDir folder;
    std::ofstream(folder / "plain.csv") << "id\n1\n2\n";
    write_texts(folder, "texts.parquet", 300, 10'000'000);
    embedded::SandboxAccess access;
    access.directories.push_back(std::filesystem::canonical(folder.path()));
    embedded::EmbeddedSession(access).run_trusted(
        "COPY (SELECT i, CASE WHEN i = 777 THEN repeat('x', 5000000) ELSE 'kind ' || (i % 50) END AS s FROM range(200000) "
        "t(i)) TO '" + (folder / "one_long_entry.parquet").string() +
        "' (FORMAT parquet, STRING_DICTIONARY_PAGE_SIZE_LIMIT 100000000)");
    const std::string file = (folder / "texts.parquet").string();
    const std::string reason = "Parquet file texts.parquet: its pages decode to more than 268435456 bytes (100 times the "
                               "file's size, at least 268435456), the most in column s of row group 1";

    const Json mounted = mount_in_child(folder);
    std::vector<std::string> tables = mounted["tables"].get<std::vector<std::string>>();
    std::sort(tables.begin(), tables.end());
    EXPECT_EQ(tables, (std::vector<std::string>{"one_long_entry", "plain"}));
    EXPECT_NE(mounted["output"].get<std::string>().find("texts.parquet\": " + reason), std::string::npos) << mounted["output"];

    EXPECT_EQ(query_in_child(folder, "SELECT count(*), max(length(s)) FROM one_long_entry")["direct_rows"],
              Json::parse("[[200000, 5000000]]"));
    EXPECT_NE(query_in_child(folder, "SELECT * FROM texts")["direct_error"].get<std::string>().find("texts"),
              std::string::npos);
    for (const std::string& sql : std::vector<std::string>{"SELECT * FROM '" + file + "'", "SELECT 1 AS a; SELECT * FROM read_parquet('" + file + "')"}) {
        const Json answered = query_in_child(folder, sql);
        EXPECT_NE(answered["direct_error"].get<std::string>().find(reason), std::string::npos) << sql << "\n" << answered;
        EXPECT_NE(answered["job_error"].dump().find(reason), std::string::npos) << sql << "\n" << answered;
    }
}

// Footers whose schema list names i32 elements, which DuckDB reads as structs all the same: 10,000
// groups mounted as a table whose query ran to the time-out, 60,000 ended the app at the mount.
TEST(HostileParquet, FootersWhoseListsNameAnotherElementTypeAreReadAsTheEngineReadsThem) {
    using testing::parquet_by_hand::nested_parquet;
    testing::TempDir folder;
    std::ofstream(folder / "plain.csv") << "id\n1\n2\n";
    std::ofstream(folder / "i32_10000.parquet", std::ios::binary) << nested_parquet(10000, 5);
    std::ofstream(folder / "i32_60000.parquet", std::ios::binary) << nested_parquet(60000, 5);
    ASSERT_GT(std::filesystem::file_size(folder / "i32_60000.parquet"), 700'000u);

    const Json mounted = mount_in_child(folder);
    EXPECT_EQ(mounted["tables"], Json::parse(R"(["plain"])"));
    EXPECT_EQ(mounted["rows"], Json::parse("[[2]]"));
    const std::string output = mounted["output"].is_string() ? mounted["output"].get<std::string>() : "";
    for (const int groups : {10000, 60000})
        EXPECT_NE(output.find("i32_" + std::to_string(groups) + ".parquet\": Parquet file i32_" + std::to_string(groups) +
                              ".parquet: its schema nests " + std::to_string(groups + 1) + " levels deep (at most 128)"),
                  std::string::npos)
            << output;
    const Json answered = query_in_child(folder, "SELECT count(*) FROM '" + (folder / "i32_60000.parquet").string() + "'");
    EXPECT_NE(answered["direct_error"].dump().find("its schema nests 60001 levels deep"), std::string::npos) << answered;
}

TEST(HostileParquet, FootersTheEngineCannotBeTrustedWithAreRefusedWhileTheFolderMounts) {
    using namespace testing::parquet_by_hand;
    testing::TempDir folder;
    std::ofstream(folder / "plain.csv") << "id\n1\n2\n";
    std::ofstream(folder / "nested.parquet", std::ios::binary) << nested_parquet(100);
    // DuckDB overflowed its stack on the first and bound the second for minutes.
    const std::vector<BadFile> bad = {
        {"deep.parquet", nested_parquet(10000), "its schema nests 10001 levels deep (at most 128)"},
        {"wide.parquet", wide_parquet(65536), "its schema has more than 65536 elements"},
    };
    for (const BadFile& file : bad) std::ofstream(folder / file.name, std::ios::binary) << file.bytes;

    testing::SessionRuntime rt;
    expect_mount(rt, folder, bad, {"nested", "plain"});
    EXPECT_EQ(rt.ok("execute_query", {{"sql", "select count(*) from plain"}})["rows"], Json::parse("[[2]]"));
    EXPECT_EQ(rt.ok("execute_query", {{"sql", "select count(*) from nested"}})["rows"], Json::parse("[[0]]"));
}

}  // namespace
}  // namespace varnoth
