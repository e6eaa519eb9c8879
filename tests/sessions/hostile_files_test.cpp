// Damaged and hostile Avro and Parquet files in a folder the page mounts: each is refused with its
// own failure line, and the rest of the folder mounts and answers.
#include "memory/temp_dir.hpp"
#include "session_runtime.hpp"
#include "support/avro_by_hand.hpp"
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

std::vector<BadFile> bad_avro_files() {
    const std::string enum_record = record_of(kEnum);
    const std::string long_record = record_of(R"("long")");
    const std::string symbols_past = "is not one of its symbols";
    const std::string twice = "names its schema twice";
    std::string torn = container(record_of(R"("int")"), {1, zigzag(1)});
    torn.back() ^= 1;
    return {
        {"enum_past_end.avro", container(enum_record, {2, zigzag(1) + zigzag(77)}), symbols_past},
        {"enum_negative.avro", container(enum_record, {1, zigzag(-5)}), symbols_past},
        // Either order: the library reads one schema, the header's first entry names the other.
        {"enum_then_long.avro", container({{"avro.schema", enum_record}, {"avro.schema", long_record}}, {{1, zigzag(5)}}),
         twice},
        {"long_then_enum.avro", container({{"avro.schema", long_record}, {"avro.schema", enum_record}}, {{1, zigzag(1)}}),
         twice},
        {"deep_list.avro", container(linked_list_schema(), {1, linked_list_data(100000)}), "type L contains itself"},
        {"self_record.avro",
         container(R"({"type":"record","name":"S","fields":[{"name":"a","type":"int"},{"name":"s","type":"S"}]})",
                   {1, zigzag(1)}),
         "type S contains itself"},
        {"tree.avro", container(R"({"type":"record","name":"T","fields":[{"name":"kids","type":{"type":"array","items":"T"}}]})",
                           {1, zigzag(0)}),
         "type T contains itself"},
        {"fixed_negative.avro", container(record_of(R"({"type":"fixed","name":"F","size":-4})"), {1, "abc"}),
         "fixed type F has size -4"},
        {"fixed_huge.avro", container(record_of(R"({"type":"fixed","name":"F","size":9000000000000})"), {1, "abc"}),
         "fixed type F has size 9000000000000"},
        {"nulls_without_end.avro", container(record_of(R"({"type":"array","items":"null"})"), {1, zigzag(1LL << 40) + zigzag(0)}),
         "array items of type null take no bytes"},
        {"rows_without_data.avro", container(record_of(R"("null")"), {1LL << 40, ""}), "its records hold no data"},
        {"doubling.avro", container(doubling_schema(30), {0, ""}), "expands to more than"},
        {"union_past_end.avro", container(record_of(R"(["null","int"])"), {1, zigzag(7) + zigzag(3)}),
         "Invalid union discriminant"},
        {"string_past_end.avro", container(record_of(R"("string")"), {1, zigzag(1000000) + "abc"}), "Cannot read"},
        {"deflate_bomb.avro",
         container({{"avro.schema", record_of(R"("int")")}, {"avro.codec", "deflate"}}, {{1, deflated_zeros(129 << 20)}}),
         "block 1 decompresses to more than 134217728 bytes"},
        {"snappy_claim.avro",
         container({{"avro.schema", record_of(R"("int")")}, {"avro.codec", "snappy"}},
                   {{1, "\x80\x80\x80\x80\x10" + std::string(8, 'x')}}),
         "block 1 decompresses to more than 134217728 bytes"},
        {"negative_count.avro", container(record_of(R"("int")"), {-3, zigzag(1)}), "block 1 has a negative count or size"},
        {"wrong_sync.avro", torn, "block 1 does not end in the file's sync marker"},
        {"array_past_end.avro", container(record_of(R"({"type":"array","items":"int"})"), {1, zigzag(-(1LL << 40)) + zigzag(5)}),
         "Cannot read"},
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
    for (const char* codec : {"null", "deflate", "snappy", "lzma"})
        write_with_library(folder / (std::string("written_") + codec + ".avro"), codec, 5000);
    const std::vector<BadFile> bad = bad_avro_files();
    for (const BadFile& file : bad) std::ofstream(folder / file.name, std::ios::binary) << file.bytes;

    testing::SessionRuntime rt;
    expect_mount(rt, folder, bad,
                 {"doubling_small", "good_enum", "plain", "short_list", "written_deflate", "written_lzma", "written_null",
                  "written_snappy"});
    EXPECT_EQ(rt.ok("execute_query", {{"sql", "select count(*) from plain"}})["rows"], Json::parse("[[2]]"));
    EXPECT_EQ(rt.ok("execute_query", {{"sql", "select f from good_enum"}})["rows"], Json::parse(R"([["b"], ["a"]])"));
    EXPECT_EQ(rt.ok("execute_query", {{"sql", "select n from short_list"}})["rows"], Json::parse(R"([["[4, 6]"]])"));
    for (const char* codec : {"null", "deflate", "snappy", "lzma"})
        EXPECT_EQ(rt.ok("execute_query", {{"sql", std::string("select count(*), max(s) from written_") + codec}})["rows"],
                  Json::parse(R"([[5000, "row number 999"]])"))
            << codec;
}

TEST(HostileParquet, FootersTheEngineCannotBeTrustedWithAreRefusedWhileTheFolderMounts) {
    using namespace testing::parquet_by_hand;
    testing::TempDir folder;
    std::ofstream(folder / "plain.csv") << "id\n1\n2\n";
    std::ofstream(folder / "nested.parquet", std::ios::binary) << nested_parquet(100);
    // DuckDB overflowed its stack on the first and bound the second for minutes.
    const std::vector<BadFile> bad = {
        {"deep.parquet", nested_parquet(10000), "its schema nests 10001 levels deep (at most 128)"},
        {"wide.parquet", wide_parquet(100000), "its schema has more than 100000 elements"},
    };
    for (const BadFile& file : bad) std::ofstream(folder / file.name, std::ios::binary) << file.bytes;

    testing::SessionRuntime rt;
    expect_mount(rt, folder, bad, {"nested", "plain"});
    EXPECT_EQ(rt.ok("execute_query", {{"sql", "select count(*) from plain"}})["rows"], Json::parse("[[2]]"));
    EXPECT_EQ(rt.ok("execute_query", {{"sql", "select count(*) from nested"}})["rows"], Json::parse("[[0]]"));
}

}  // namespace
}  // namespace varnoth
