#include "common/error.hpp"
#include "sessions/input_checks.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace varnoth {
namespace {

std::string failure_of(void (*check)(std::string_view), std::string_view value) {
    try {
        check(value);
        return "";
    } catch (const InvalidInput& e) {
        return e.what();
    }
}

TEST(InputChecks, HostDatabaseAndMongoUri) {
    EXPECT_EQ(failure_of(validate_host, std::string(253, 'h')), "");
    EXPECT_EQ(failure_of(validate_host, std::string(254, 'h')), "Host name exceeds maximum length");
    EXPECT_EQ(failure_of(validate_host, "   "), "Host is required");
    EXPECT_EQ(failure_of(validate_database, " \t"), "Database name is required");
    EXPECT_EQ(failure_of(validate_mongo_uri, ""), "Connection URI is required");
    EXPECT_EQ(failure_of(validate_mongo_uri, "MONGODB://h"), "Connection URI must start with mongodb:// or mongodb+srv://");
    EXPECT_EQ(failure_of(validate_mongo_uri, "  mongodb://h/db"), "");
    EXPECT_EQ(failure_of(validate_mongo_uri, "mongodb+srv://c"), "");
}

TEST(Redaction, PatternsAndEverySecretValueOfTheProfile) {
    SecretValues profile;
    profile.add("s3cr3t");                                     // a short password
    profile.add("AKIAEXAMPLEKEY0123456789abcdefghijklmno");    // 40 characters: below the run rule
    profile.add(R"({"private_key":"-----BEGIN KEY-----abc","client_email":"x@y.z"})");
    SecretValues tiny;
    tiny.add("5");
    const SecretValues bearer = rest_json_secrets(rest_json_header_pairs("  tok5  ", std::nullopt), "");
    const SecretValues none;
    struct Case {
        const SecretValues& secrets;
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {profile, "could not connect to postgres://ana:pa:ss@db.example:5432/x",
         "could not connect to postgres://ana:[REDACTED]@db.example:5432/x"},
        {profile, "password authentication failed: password=s3cr3t", "password authentication failed: password=[REDACTED]"},
        {profile, "key AKIAEXAMPLEKEY0123456789abcdefghijklmno rejected", "key [REDACTED] rejected"},
        // A long value goes also where it is glued to other text.
        {profile, "sig=%3DAKIAEXAMPLEKEY0123456789abcdefghijklmno", "sig=%3D[REDACTED]"},
        {profile, "bad key -----BEGIN KEY-----abc", "bad key [REDACTED]"},
        {profile, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa stays",  // 47 token characters
         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa stays"},
        {profile, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa goes", "[REDACTED] goes"},  // 48
        {profile, "no secret here", "no secret here"},
        {profile, "http://host:8080/path@x", "http://host:[REDACTED]@x"},
        // A short value goes only where it stands as a whole token.
        {tiny, "HTTP 500 Internal Server Error", "HTTP 500 Internal Server Error"},
        {tiny, "select * from t LIMIT 50", "select * from t LIMIT 50"},
        {tiny, "pin 5 refused", "pin [REDACTED] refused"},
        {tiny, "5", "[REDACTED]"},
        {bearer, "sent Authorization: Bearer tok5", "sent Authorization: [REDACTED]"},
        {bearer, "token=tok5&x=1 expired", "token=[REDACTED]&x=1 expired"},
        {bearer, "tok50 is another word", "tok50 is another word"},
        {none, "password=s3cr3t", "password=s3cr3t"},  // nothing known: patterns only
    };
    for (const auto& c : cases) EXPECT_EQ(sanitize_connection_error(c.in, c.secrets), c.out) << c.in;
}

TEST(RestHeaders, BearerFirstThenExtraMembersInOrder) {
    EXPECT_TRUE(rest_json_header_pairs(std::string("  "), std::nullopt).empty());
    auto pairs = rest_json_header_pairs(std::string(" tok "), std::string(R"({"X-Limit":5,"X-Name":"a b","Authorization":"y"})"));
    ASSERT_EQ(pairs.size(), 4u);
    EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{"Authorization", "Bearer tok"}));
    EXPECT_EQ(pairs[1], (std::pair<std::string, std::string>{"X-Limit", "5"}));
    EXPECT_EQ(pairs[2], (std::pair<std::string, std::string>{"X-Name", "a b"}));
    EXPECT_EQ(pairs[3].first, "Authorization");
    EXPECT_THROW(
        {
            try {
                rest_json_header_pairs(std::nullopt, std::string("[1]"));
            } catch (const InvalidInput& e) {
                EXPECT_STREQ(e.what(), "extraHeadersJson must be a JSON object");
                throw;
            }
        },
        InvalidInput);
    EXPECT_THROW(rest_json_header_pairs(std::nullopt, std::string("{")), InvalidInput);
}

TEST(SinkUrisAndDatasetIds, Tables) {
    using O = std::optional<std::string>;
    EXPECT_EQ(build_sink_uri(O("trino"), O(R"({"host":"h","catalog":"c"})"), "t"), "trino://h/c/default/t");
    EXPECT_EQ(build_sink_uri(O("postgresql"), std::nullopt, "t"), "postgres://localhost/postgres/t");
    EXPECT_EQ(build_sink_uri(O("rest_json"), std::nullopt, "t"), "rest_json://t");
    EXPECT_EQ(build_sink_uri(std::nullopt, std::nullopt, "t"), "unknown://t");
    EXPECT_EQ(build_sink_uri(O("trino"), O(R"({"host":5})"), "t"), "trino://localhost/memory/default/t");
    EXPECT_EQ(build_sink_uri(O("bigquery"), O("not json"), "t"), "bq://project.dataset.t");

    EXPECT_EQ(sanitize_dataset_id("Orders"), "ds_orders");
    EXPECT_EQ(sanitize_dataset_id("sales.2024-Q1"), "ds_sales_2024_q1");
    EXPECT_EQ(sanitize_dataset_id("__x__"), "ds__x");
    EXPECT_EQ(sanitize_dataset_id("***"), "ds_");
    EXPECT_EQ(sanitize_dataset_id("été"), "ds__t");
    EXPECT_EQ(sanitize_dataset_id(""), "ds_");
}

}  // namespace
}  // namespace varnoth
