// Manifests and manifest lists whose schema Avro C cannot be trusted to read (a table's files come
// from whoever wrote its bucket): each is refused with its reason before a value is decoded.
#include "query_engine/lakehouse/iceberg_manifest.hpp"
#include "support/avro_by_hand.hpp"
#include "support/error_of.hpp"

#include <gtest/gtest.h>

namespace varnoth::lakehouse {
namespace {

using namespace testing::avro_by_hand;
using testing::error_of;

TEST(IcebergHostileManifests, SchemasTheLibraryCannotReadAreRefusedBeforeDecoding) {
    struct Case {
        std::string name;
        std::string bytes;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"a record holding itself with no way out",
         container(R"({"type":"record","name":"S","fields":[{"name":"s","type":"S"}]})", {1, zigzag(1)}),
         "type S contains itself"},
        {"negative fixed size", container(record_of(R"({"type":"fixed","name":"F","size":-4})"), {1, "abc"}),
         "fixed type F has size -4 (at most 16777216)"},
        {"doubling records", container(doubling_schema(30), {0, ""}), "type R19 expands to more than 1048576 values"},
        {"records of nothing", container(record_of(R"("null")"), {1LL << 40, ""}), "its records hold no data"},
        {"endless nulls", container(record_of(R"({"type":"array","items":"null"})"), {1, zigzag(1LL << 40) + zigzag(0)}),
         "array items of type null take no bytes"},
        {"doubling map values", container(record_of(R"({"type":"map","values":)" + doubling_schema(8, R"("null")") + "}"),
                                          {1, zigzag(0)}),
         "map items of type R8 make 767 values from as few as 1 bytes"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_of([&] { parse_manifest_avro(c.bytes); }),
                  "open manifest avro reader: the file's schema cannot be read: " + c.reason)
            << c.name;
        EXPECT_EQ(error_of([&] { parse_manifest_list_avro(c.bytes); }),
                  "open manifest-list avro reader: the file's schema cannot be read: " + c.reason)
            << c.name;
    }
}

TEST(IcebergHostileManifests, DataTheLibraryCannotReadIsRefusedBeforeDecoding) {
    // The library recurses once a level: a list nested a hundred thousand deep would end the process.
    const std::string deep = container(linked_list_schema(), {1, linked_list_data(100000)});
    EXPECT_EQ(error_of([&] { parse_manifest_avro(deep); }),
              "open manifest avro reader: record 1 of block 1: it nests deeper than 2000 levels");
    const std::string torn = container(record_of(R"("string")"), {2, text("a.avro") + zigzag(50) + "b"});
    EXPECT_EQ(error_of([&] { parse_manifest_list_avro(torn); }),
              "open manifest-list avro reader: record 2 of block 1: the block ends inside it");
}

TEST(IcebergHostileManifests, ABlockThatInflatesPastTheLimitIsRefusedBeforeTheLibraryInflatesIt) {
    const std::string bomb = container({{"avro.schema", record_of(R"("int")")}, {"avro.codec", "deflate"}},
                                       {{1, deflated_zeros(129 << 20)}});
    EXPECT_EQ(error_of([&] { parse_manifest_avro(bomb); }),
              "open manifest avro reader: block 1 decompresses to more than 134217728 bytes");
}

TEST(IcebergHostileManifests, AManifestListedAgainIsReadOnce) {
    // Each repeat would read the same manifest (up to 32 MB) again and list its files again.
    const std::string list = container(R"({"type":"record","name":"m","fields":[{"name":"manifest_path","type":"string"}]})",
                                       {3, text("a.avro") + text("b.avro") + text("a.avro")});
    std::vector<std::string> paths;
    for (const ManifestFileRef& ref : parse_manifest_list_avro(list)) paths.push_back(ref.manifest_path);
    EXPECT_EQ(paths, (std::vector<std::string>{"a.avro", "b.avro"}));
}

}  // namespace
}  // namespace varnoth::lakehouse
