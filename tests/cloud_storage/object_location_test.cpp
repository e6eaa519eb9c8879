/*
 * Checks how bucket addresses are split, how a relative file name is appended to an object path,
 * and how a reference found in table metadata is turned into a key of the store at hand. Each test
 * runs a table of inputs and expected results. The two directions treat escapes differently:
 * parsing leaves percent signs alone, while joining escapes them. Failures are matched on their
 * text, and the lakehouse functions add a kind to it.
 */
#include "query_engine/storage/object_location.hpp"

#include <gtest/gtest.h>

namespace varnoth::storage {
namespace {

// Shows what is normalized: blanks around the address, the letter case of the scheme, the gcs
// alias, and slashes at either end of the path. User, port, query and fragment are dropped. The
// escape in a%20b is kept as written, not decoded.
TEST(BucketUri, ParsesSchemeBucketAndPath) {
    struct Case {
        const char* uri;
        const char* scheme;
        const char* bucket;
        const char* path;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"  S3://warehouse-bucket/tables/orders/  ", "s3", "warehouse-bucket", "tables/orders"},
             {"gcs://b/x", "gs", "b", "x"},
             {"gs://b", "gs", "b", ""},
             {"s3://b//t", "s3", "b", "t"},
             {"s3://user@b:9000/t?q=1#f", "s3", "b", "t"},
             {"s3://b/a%20b", "s3", "b", "a%20b"},
         }) {
        const BucketUri parsed = parse_s3_or_gs_uri(c.uri);
        EXPECT_EQ(parsed.scheme, c.scheme) << c.uri;
        EXPECT_EQ(parsed.bucket, c.bucket) << c.uri;
        EXPECT_EQ(parsed.path, c.path) << c.uri;
    }
}

TEST(BucketUri, RefusesWithTheGrammarsMessages) {
    // Only the start of the message is given, because the rest may quote detail from lower down.
    struct Case {
        const char* uri;
        const char* message_start;
    };
    // An empty segment is refused in the middle of a path, as in b/a//t, although the same double
    // slash right after the bucket is accepted and dropped. Dot segments and control characters
    // are refused, not resolved or escaped.
    for (const Case& c : std::initializer_list<Case>{
             {"s3:b/t", "s3:// URI must be bucket.host style"},
             {"ftp://b/t", "unsupported scheme ftp (expected s3:// or gs://)"},
             {"s3://b/a//t", "object path: "},
             {"s3://b/a/../t", "object path: "},
             {"s3://b/a/./t", "object path: "},
             {"s3://b/a\x01/t", "object path: "},
             {"no scheme", "bad url: "},
             {"s3://b c/t", "bad url: "},
         }) {
        // ADD_FAILURE records a call that wrongly succeeds and lets the loop go on. An exception
        // of another type isn't caught here and fails the test.
        try {
            parse_s3_or_gs_uri(c.uri);
            ADD_FAILURE() << c.uri;
        } catch (const InvalidInput& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.message_start, 0), 0u) << c.uri << " gave " << e.what();
        }
    }
    // The lakehouse entry point reports the same fault with the same words, but as its own error
    // type with a kind and a matching prefix.
    try {
        parse_lakehouse_cloud_uri("ftp://b/t");
        ADD_FAILURE();
    } catch (const LakehouseIoError& e) {
        EXPECT_EQ(e.kind(), LakehouseIoError::Kind::InvalidUri);
        EXPECT_STREQ(e.what(), "invalid_uri: unsupported scheme ftp (expected s3:// or gs://)");
    }
}

// The relative part is taken as a raw name, so a percent sign in it is escaped: a%20b becomes
// a%2520b. Empty segments vanish, and a segment that is exactly one or two dots is encoded, so it
// can't climb out of the base. Dots inside longer names stay. The base is joined as given, and
// non-ASCII text is escaped byte by byte, so é gives %C3%A9.
TEST(ObjectPathJoin, EscapesEverySegment) {
    struct Case {
        const char* base;
        const char* relative;
        const char* joined;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"tables/orders", "year=2024//part 0.parquet", "tables/orders/year=2024/part 0.parquet"},
             {"tables/orders", "a%20b.parquet", "tables/orders/a%2520b.parquet"},
             {"tables/orders", "..", "tables/orders/%2E%2E"},
             {"tables/orders", "../../etc/x", "tables/orders/%2E%2E/%2E%2E/etc/x"},
             {"tables/orders", "./a", "tables/orders/%2E/a"},
             {"tables/orders", "", "tables/orders"},
             {"", "/a/b?.parquet", "a/b%3F.parquet"},
             {"t", "a#b*c[d]\"e`f\\g^h{i|j}k~l<m>\x7f\xc3\xa9", "t/a%23b%2Ac%5Bd%5D%22e%60f%5Cg%5Eh%7Bi%7Cj%7Dk%7El%3Cm%3E%7F%C3%A9"},
         }) {
        EXPECT_EQ(object_path_join_rel(c.base, c.relative), c.joined) << c.relative;
    }
}

// The gcs alias is normalized before the comparison, so it matches a store opened as gs. The
// result is a bare key without a leading slash.
TEST(SameBucketPath, ResolvesOnlyReferencesIntoTheStoresBucket) {
    EXPECT_EQ(cloud_uri_into_same_bucket_path("gcs://b/m/snap.avro", "gs", "b"), "m/snap.avro");
    EXPECT_EQ(cloud_uri_into_same_bucket_path(" gs://b//m ", "gs", "b"), "m");
    using Kind = LakehouseIoError::Kind;
    struct Case {
        const char* uri;
        Kind kind;
        const char* display;
    };
    // A known scheme that differs from the store's is an invalid reference, while an unknown
    // scheme has its own kind. With one slash, gs:/m has no bucket part, and the message quotes
    // the whole input.
    for (const Case& c : std::initializer_list<Case>{
             {"s3://b/m", Kind::InvalidUri, "invalid_uri: iceberg referenced s3:// but store is gs://"},
             {"gs://c/m", Kind::InvalidUri, "invalid_uri: iceberg referenced bucket c but store bucket is b"},
             {"abfs://b/m", Kind::UnsupportedScheme, "unsupported_scheme: abfs (expected s3/gs)"},
             {"gs:/m", Kind::InvalidUri, "invalid_uri: missing bucket in gs:/m"},
         }) {
        try {
            cloud_uri_into_same_bucket_path(c.uri, "gs", "b");
            ADD_FAILURE() << c.uri;
        } catch (const LakehouseIoError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.uri;
            EXPECT_STREQ(e.what(), c.display);
        }
    }
}

}  // namespace
}  // namespace varnoth::storage
