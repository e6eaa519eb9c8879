/*
 * Checks the text and JSON forms of the catalog's records: dotted table ids, format names, table
 * specs read from JSON, and references, snapshots and diffs written to JSON. Reading is strict,
 * and most failures are pinned by their full message. Most spec tests start from one valid text
 * and change one thing, either in the parsed value or, where a parsed value can't hold the fault,
 * in the text itself. Writing is compared as dumped text, so key order counts too.
 */
#include "common/error.hpp"
#include "query_engine/lakehouse/lakehouse_catalog.hpp"
#include "query_engine/lakehouse/open_table_records.hpp"
#include "support/error_of.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace varnoth::lakehouse {
namespace {

// Returns the message of the error that reading the text raises, so a test can compare it in one
// line.
std::string spec_error(const std::string& text) {
    return testing::error_of([&] { LakehouseTableSpec::from_json_text(text); });
}

// Leaves out nullable, comment and parameters so that their defaults can be checked. It must begin
// directly with the opening brace, because one test cuts off the first character to put another
// key in front.
const char* kSpec = R"({"id":{"catalog":"","database":"sales","table":"orders"},"format":"delta",
  "storage_uri":"s3://b/t","metadata_pointer":"s3://b/t/_delta_log","columns":[{"name":"id","data_type":"bigint"}]})";

// An empty catalog part is dropped together with its dot, so two-part names have no leading dot.
TEST(LakehouseCatalogRecords, TableIdsRenderDotted) {
    EXPECT_EQ((LakehouseTableId{"", "sales", "orders"}).render_dotted(), "sales.orders");
    EXPECT_EQ((LakehouseTableId{"main", "sales", "orders"}).render_dotted(), "main.sales.orders");
    EXPECT_STREQ(LakehouseCatalogError(LakehouseCatalogErrorKind::NotFound, "main.sales.orders").what(),
                 "lakehouse_catalog (NotFound): main.sales.orders");
}

// Letter case is ignored but blanks are not, so a caller holding padded text must trim it first.
// Failure is a nullopt, not an exception.
TEST(LakehouseCatalogRecords, FormatsParseCaseInsensitivelyWithoutTrimming) {
    EXPECT_EQ(parse_table_format("ICEBERG"), LakehouseTableFormat::Iceberg);
    EXPECT_EQ(parse_table_format("Delta"), LakehouseTableFormat::Delta);
    EXPECT_EQ(parse_table_format("Delta "), std::nullopt);
    EXPECT_EQ(parse_table_format(" delta"), std::nullopt);
    EXPECT_EQ(parse_table_format(""), std::nullopt);
}

TEST(LakehouseCatalogRecords, SpecsReadStrictly) {
    const LakehouseTableSpec spec = LakehouseTableSpec::from_json_text(kSpec);
    EXPECT_EQ(spec.format, LakehouseTableFormat::Delta);
    EXPECT_TRUE(spec.parameters.empty());
    ASSERT_EQ(spec.columns.size(), 1u);
    // A column that doesn't mention nullable is nullable, and writing it back states that openly,
    // while an absent comment stays absent.
    EXPECT_TRUE(spec.columns[0].nullable);
    EXPECT_EQ(spec.columns[0].to_json().dump(), R"({"name":"id","data_type":"bigint","nullable":true})");

    // Two keys are taken out, yet the message names metadata_pointer alone.
    Json without_pointer = Json::parse(kSpec);
    without_pointer.erase("metadata_pointer");
    without_pointer.erase("columns");
    EXPECT_EQ(spec_error(without_pointer.dump()), "missing field `metadata_pointer`");

    // A parsed object keeps one value per key, so the repeated key has to be spliced into the
    // text. Dropping the first brace and adding a new start gives a spec with format twice.
    const std::string text = kSpec;
    EXPECT_EQ(spec_error(R"({"format":"delta",)" + text.substr(1)), "duplicate field `format`");
    Json upper = Json::parse(kSpec);
    upper["format"] = "Delta";  // JSON takes exactly the lower-case names
    EXPECT_EQ(spec_error(upper.dump()), "unknown variant `Delta`, expected one of `iceberg`, `delta`, `parquet`");
    // Parameter values must be strings; a number is refused with its type and value, not
    // converted.
    Json bad_parameter = Json::parse(kSpec);
    bad_parameter["parameters"] = {{"k", 1}};
    EXPECT_EQ(spec_error(bad_parameter.dump()), "invalid type: integer `1`, expected a string");
    // A repeated key inside the free-form map keeps its last value.
    Json repeated = Json::parse(kSpec);
    repeated.erase("parameters");
    std::string with_map = repeated.dump();
    // Inserts the map just before the closing brace. It is text again so that z can occur twice:
    // "1" comes first, "3" replaces it, and std::map then orders a before z.
    with_map.insert(with_map.size() - 1, R"(,"parameters":{"z":"1","a":"2","z":"3"})");
    EXPECT_EQ(LakehouseTableSpec::from_json_text(with_map).parameters,
              (std::map<std::string, std::string>{{"a", "2"}, {"z", "3"}}));
}

// Empty storage_uri and metadata_pointer are still written as empty strings. The parameters go in
// as z, a and come out as a, z, because the map sorts them.
TEST(LakehouseCatalogRecords, RefsAndOpenTableRecordsWriteEveryKeyInOrder) {
    LakehouseTableRef ref;
    ref.id = {"main", "db", "t"};
    ref.format = LakehouseTableFormat::Parquet;
    ref.parameters = {{"z", "1"}, {"a", "2"}};
    ref.columns = {{"c", "string", "note", false}};
    EXPECT_EQ(ref.to_json().dump(),
              R"({"id":{"catalog":"main","database":"db","table":"t"},"format":"parquet","storage_uri":"",)"
              R"("metadata_pointer":"","columns":[{"name":"c","data_type":"string","comment":"note","nullable":false}],)"
              R"("parameters":{"a":"2","z":"1"}})");
    // The first dump has no version_token because it was not set. Once set, it is the last value
    // in the object.
    ref.version_token = "etag";
    EXPECT_EQ(ref.to_json().back(), "etag");

    // Snapshots differ from table references here: an unset time or parent is written as null, so
    // readers find the same keys each time.
    EXPECT_EQ((OpenTableSnapshot{"3", std::nullopt, std::nullopt}).to_json().dump(),
              R"({"snapshot_id":"3","committed_at_ms":null,"parent_snapshot_id":null})");
    EXPECT_EQ((SnapshotDiffSummary{"1", "2", {"a"}, {}}).to_json().dump(),
              R"({"from_snapshot_id":"1","to_snapshot_id":"2","added_files":["a"],"removed_files":[]})");
}

}  // namespace
}  // namespace varnoth::lakehouse
