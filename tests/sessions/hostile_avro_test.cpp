// Damaged and hostile Avro files in a folder the page mounts: each is refused with its own failure
// line, and the rest of the folder mounts and answers.
#include "memory/temp_dir.hpp"
#include "session_runtime.hpp"
#include "support/avro_by_hand.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace varnoth {
namespace {

using namespace testing::avro_by_hand;

// The stem names the file on disk and the table it would become; the reason needs to be only a
// part of the failure line.
struct BadFile {
    std::string stem;
    std::string bytes;
    std::string reason;  // in its failure line
};

const std::string kEnum = R"({"type":"enum","name":"E","symbols":["a","b"]})";

// A block's record count is given apart from its bytes, so a file can claim 2^40 records and hold
// none. Likewise array_past_end opens with a negative count, which in Avro means that many items
// preceded by their size in bytes: it promises 2^40 items in 5 bytes and then ends. In
// enum_past_end the first record is valid, so checking only the first would miss the index 77.
std::vector<BadFile> bad_files() {
    const std::string enum_record = record_of(kEnum);
    const std::string long_record = record_of(R"("long")");
    const std::string symbols_past = "is not one of its symbols";
    const std::string twice = "names its schema twice";
    return {
        {"enum_past_end", container(enum_record, {2, zigzag(1) + zigzag(77)}), symbols_past},
        {"enum_negative", container(enum_record, {1, zigzag(-5)}), symbols_past},
        // Either order: the library reads one schema, the header's first entry names the other.
        {"enum_then_long", container({{"avro.schema", enum_record}, {"avro.schema", long_record}}, {{1, zigzag(5)}}),
         twice},
        {"long_then_enum", container({{"avro.schema", long_record}, {"avro.schema", enum_record}}, {{1, zigzag(1)}}),
         twice},
        {"deep_list", container(linked_list_schema(), {1, linked_list_data(100000)}), "type L contains itself"},
        {"self_record",
         container(R"({"type":"record","name":"S","fields":[{"name":"a","type":"int"},{"name":"s","type":"S"}]})",
                   {1, zigzag(1)}),
         "type S contains itself"},
        {"tree", container(R"({"type":"record","name":"T","fields":[{"name":"kids","type":{"type":"array","items":"T"}}]})",
                           {1, zigzag(0)}),
         "type T contains itself"},
        {"fixed_negative", container(record_of(R"({"type":"fixed","name":"F","size":-4})"), {1, "abc"}),
         "fixed type F has size -4"},
        {"fixed_huge", container(record_of(R"({"type":"fixed","name":"F","size":9000000000000})"), {1, "abc"}),
         "fixed type F has size 9000000000000"},
        {"nulls_without_end", container(record_of(R"({"type":"array","items":"null"})"), {1, zigzag(1LL << 40) + zigzag(0)}),
         "array items of type null take no bytes"},
        {"rows_without_data", container(record_of(R"("null")"), {1LL << 40, ""}), "its records hold no data"},
        {"doubling", container(doubling_schema(30), {0, ""}), "expands to more than"},
        {"union_past_end", container(record_of(R"(["null","int"])"), {1, zigzag(7) + zigzag(3)}),
         "Invalid union discriminant"},
        {"string_past_end", container(record_of(R"("string")"), {1, zigzag(1000000) + "abc"}), "Cannot read"},
        {"array_past_end", container(record_of(R"({"type":"array","items":"int"})"), {1, zigzag(-(1LL << 40)) + zigzag(5)}),
         "Cannot read"},
    };
}

TEST(HostileAvro, EachBadFileIsRefusedWhileTheFolderMountsAndAnswers) {
    testing::TempDir folder;
    std::ofstream(folder / "plain.csv") << "id\n1\n2\n";
    // A sound enum, list and doubling schema beside them still read.
    std::ofstream(folder / "good_enum.avro", std::ios::binary) << container(record_of(kEnum), {2, zigzag(1) + zigzag(0)});
    // The bytes after the record count are one array: a block of 2 items, 4 and 6, then a block of
    // 0 that ends it. This is the [4, 6] queried at the end.
    std::ofstream(folder / "short_list.avro", std::ios::binary)
        << container(R"({"type":"record","name":"N","fields":[{"name":"n","type":{"type":"array","items":"int"}}]})",
                     {1, zigzag(2) + zigzag(4) + zigzag(6) + zigzag(0)});
    // Each byte \x02 is the zigzag form of 1.
    std::ofstream(folder / "doubling_small.avro", std::ios::binary)
        << container(doubling_schema(2), {1, std::string(4, '\x02')});
    const std::vector<BadFile> bad = bad_files();
    // Each stream is a temporary that closes at the end of its statement, so the bytes are on disk
    // before the folder is mounted.
    for (const BadFile& file : bad) std::ofstream(folder / (file.stem + ".avro"), std::ios::binary) << file.bytes;

    testing::SessionRuntime rt;
    ::testing::internal::CaptureStdout();
    Json tables = rt.ok("configure_local_engine", {{"path", folder.path().string()}});
    const std::string output = ::testing::internal::GetCapturedStdout();

    std::vector<std::string> names = tables.get<std::vector<std::string>>();
    // Sorted so that the order of the mount does not matter. Comparing the whole list also proves
    // that no refused file left a table behind.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"doubling_small", "good_enum", "plain", "short_list"}));
    for (const BadFile& file : bad) {
        const std::string line = "⚠️ Failed to load file \"" + (folder / (file.stem + ".avro")).string() + "\": ";
        const size_t at = output.find(line);
        // Stops the test here when the line is missing, since substr below would throw if started
        // at npos.
        ASSERT_NE(at, std::string::npos) << file.stem << "\n" << output;
        // The reason is sought only up to the end of this file's own line. Several files share a
        // reason, so a search of the whole output could be satisfied by another file's line.
        EXPECT_NE(output.substr(at, output.find('\n', at) - at).find(file.reason), std::string::npos)
            << file.stem << "\n" << output;
    }
    EXPECT_EQ(rt.ok("execute_query", {{"sql", "select count(*) from plain"}})["rows"], Json::parse("[[2]]"));
    // The stored indexes 1 and 0 come back as the symbols b and a, in file order.
    EXPECT_EQ(rt.ok("execute_query", {{"sql", "select f from good_enum"}})["rows"], Json::parse(R"([["b"], ["a"]])"));
    // The list column is answered as text, so the expected cell is the string "[4, 6]" and not a
    // JSON array.
    EXPECT_EQ(rt.ok("execute_query", {{"sql", "select n from short_list"}})["rows"], Json::parse(R"([["[4, 6]"]])"));
}

}  // namespace
}  // namespace varnoth
