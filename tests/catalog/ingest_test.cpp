// Ingest registrations: normalization, the order of the checks, the upsert.
#include "catalog/catalog_fixture.hpp"

namespace varnoth::testing {
namespace {

// Starts from a registration that passes every check and overwrites the top-level keys found in
// change, so a case names only what it varies. For example, a change of just datasetId keeps
// registrationId r1.
Json registration(const Json& change = Json::object()) {
    Json r = {{"registrationId", "r1"},  {"datasetId", "ds"},          {"sourceId", "src"},
              {"ingestMode", "full"},    {"storageClass", "warehouse"}, {"tableFormat", "native"}};
    r.update(change);
    return r;
}

TEST_F(CatalogTest, IngestRegistrationChecksInOrderBeforeWriting) {
    add_dataset("ds");
    // Cases with several faults pin the order of the checks: a bad mode is reported before an
    // empty source id, and of three blank ids source_id is named first. "Warehouse" with delta
    // gets the format error, so the storage class is compared without case. The unknown dataset
    // passes the checks on values and is stopped by the foreign key.
    const std::tuple<const char*, Json, std::string> cases[] = {
        {"mode", {{"ingestMode", "stream"}}, "ingest_mode must be one of: full, snapshot, incremental"},
        {"mode before the ids", {{"ingestMode", "x"}, {"sourceId", ""}},
         "ingest_mode must be one of: full, snapshot, incremental"},
        {"storage", {{"storageClass", "lake"}}, "storage_class must be either object_store or warehouse"},
        {"object store format", {{"storageClass", "object_store"}, {"tableFormat", "native"}},
         "object_store table_format must be one of: iceberg, delta, raw"},
        {"warehouse format", {{"storageClass", "Warehouse"}, {"tableFormat", "delta"}},
         "warehouse table_format must be native"},
        {"source first of the ids", {{"sourceId", " "}, {"datasetId", " "}, {"registrationId", " "}},
         "source_id cannot be empty"},
        {"dataset", {{"datasetId", "  "}}, "dataset_id cannot be empty"},
        {"registration", {{"registrationId", "   "}}, "registration_id cannot be empty"},
        {"summary size", {{"profileSummaryJson", std::string(262'145, 'x')}},
         size_error("ingest_registrations.profile_summary_json", 262'145)},
        {"unknown dataset", {{"datasetId", "nope"}}, "FOREIGN KEY constraint failed"},
    };
    for (const auto& [label, change, want] : cases)
        EXPECT_EQ(error("upsert_ingest_registration", {{"registration", registration(change)}}), want) << label;
    // One count after the loop is enough, because none of the cases may leave a row.
    EXPECT_EQ(count("SELECT COUNT(*) FROM ingest_registrations"), 0);
}

TEST_F(CatalogTest, IngestRegistrationStoresNormalizedValuesAndFillsDefaults) {
    add_dataset("ds");
    add_dataset("ds2");
    Json stored = ok("upsert_ingest_registration",
                     {{"registration", registration({{"ingestMode", " Incremental "}, {"tableFormat", "NATIVE"},
                                                     {"samplePointer", "s3://x"}, {"lastRefreshAt", "2024-01-01"}})}});
    // These two times differ on each run. Fixing them lets the whole object be compared, including
    // the "{}" filled in for the profile summary that was not sent.
    stored["created_at"] = stored["updated_at"] = "T";
    EXPECT_EQ(stored, Json::parse(R"({"registration_id":"r1","dataset_id":"ds","source_id":"src",
        "ingest_mode":"incremental","storage_class":"warehouse","table_format":"native","profile_summary_json":"{}",
        "sample_pointer":"s3://x","last_refresh_at":"2024-01-01","created_at":"T","updated_at":"T"})"));
    // Moved to the past so that the next upsert can show it keeps the creation time.
    exec("UPDATE ingest_registrations SET created_at = '2020-01-01 00:00:00'");

    // The id is still r1, so the same row is rewritten, even its dataset: it moves from ds to ds2,
    // which has to exist for the foreign key. The sample pointer is not sent this time and is
    // cleared, not carried over.
    Json moved = ok("upsert_ingest_registration", {{"registration", registration({{"datasetId", "ds2"}})}});
    EXPECT_EQ(moved["dataset_id"], "ds2");
    EXPECT_EQ(moved["created_at"], "2020-01-01 00:00:00");
    EXPECT_TRUE(moved["sample_pointer"].is_null());
    EXPECT_NE(moved["last_refresh_at"], "2024-01-01");  // now, when none is sent
    EXPECT_FALSE(moved["last_refresh_at"].is_null());
}

}  // namespace
}  // namespace varnoth::testing
