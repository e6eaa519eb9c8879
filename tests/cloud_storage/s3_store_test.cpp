#include "fakes/s3_fake.hpp"
#include "query_engine/storage/s3_store.hpp"
#include "support/error_of.hpp"

#include <gtest/gtest.h>

namespace varnoth::storage {
namespace {

class S3StoreTest : public ::testing::Test {
protected:
    S3StoreTest() : fake_("bkt", "AKID", "secret/key", "eu-west-1") {}

    ObjectStoreHandle store(const std::string& secret = "secret/key") {
        return build_s3_object_store({"bkt", "eu-west-1", "AKID", secret, fake_.endpoint()});
    }

    fakes::S3Fake fake_;
};

TEST_F(S3StoreTest, ListsAcrossPagesUnderAFolderPrefix) {
    for (const char* key : {"raw/a.csv", "raw/x/b parquet", "raw/x/c+d.json", "rawish.csv", "top.csv"}) fake_.put(key, "1");
    fake_.set_page_size(1);
    std::vector<std::string> keys;
    store()->list("raw", [&](const ObjectInfo& info) {
        keys.push_back(info.key);
        return Listed::kept;
    });
    EXPECT_EQ(keys, (std::vector<std::string>{"raw/a.csv", "raw/x/b parquet", "raw/x/c+d.json"}));
    EXPECT_EQ(fake_.list_requests(), 3);

    keys.clear();
    store()->list("", [&](const ObjectInfo& info) {
        keys.push_back(info.key);
        return keys.size() < 2 ? Listed::kept : Listed::stop;  // stopping early asks for no further page
    });
    EXPECT_EQ(keys.size(), 2u);
    EXPECT_EQ(fake_.list_requests(), 5);
    EXPECT_EQ(fake_.rejected_signatures(), 0);
}

TEST_F(S3StoreTest, AListingThatHandsBackItsOwnTokenIsAnErrorNotAnEndlessLoop) {
    for (const char* key : {"a.csv", "b.csv", "c.csv"}) fake_.put(key, "1");
    fake_.set_page_size(1);
    fake_.set_repeat_token(true);
    size_t seen = 0;
    try {
        store()->list("", [&](const ObjectInfo&) { return ++seen < 1000 ? Listed::kept : Listed::stop; });
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "S3 listing of bucket bkt repeats its continuation token");
    }
    EXPECT_EQ(fake_.list_requests(), 2);
}

TEST_F(S3StoreTest, AListingWhosePagesNeverEndStopsAtItsLimits) {
    for (const char* key : {"a.csv", "b.csv", "c.csv"}) fake_.put(key, "1");
    fake_.set_endless_listing(true);
    struct Case {
        FollowLimits limits;
        Listed step;  // what the visitor does with every object
        std::string error;
    };
    const std::string more = ": the peer still had more to hand out";
    const auto ms300 = std::chrono::milliseconds(300);
    for (const Case& c : {Case{{ms300, UINT64_MAX, UINT64_MAX}, Listed::kept, "S3 listing of bucket bkt was stopped at 300 ms" + more},
                          Case{{std::chrono::minutes(1), UINT64_MAX, 50}, Listed::kept,
                               "S3 listing of bucket bkt was stopped at 50 objects" + more},
                          // Objects passed by do not count: only the deadline ends their listing.
                          Case{{ms300, UINT64_MAX, 50}, Listed::passed, "S3 listing of bucket bkt was stopped at 300 ms" + more}}) {
        StoreTransport transport;
        transport.listing = c.limits;
        const auto bounded = build_s3_object_store({"bkt", "eu-west-1", "AKID", "secret/key", fake_.endpoint()}, transport);
        size_t seen = 0;
        try {
            bounded->list("", [&](const ObjectInfo&) {
                ++seen;
                return c.step;
            });
            ADD_FAILURE() << "no error";
        } catch (const FollowStopped& e) {
            EXPECT_EQ(e.what(), c.error);
        }
        if (c.step == Listed::passed) {
            EXPECT_GT(seen, 50u);
        } else if (c.limits.max_items == 50) {
            EXPECT_EQ(seen, 51u);  // the one past the bound ends it
        }
    }
}

TEST_F(S3StoreTest, HeadGetAndRangedGet) {
    fake_.put("dir/a b%.csv", "0123456789");
    fake_.put("empty.csv", "");
    const auto s = store();
    EXPECT_EQ(s->head("dir/a b%.csv"), 10u);
    EXPECT_EQ(s->get("dir/a b%.csv", std::nullopt, 100), "0123456789");
    EXPECT_EQ(s->get("dir/a b%.csv", ByteRange{2, 4}, 100), "234");
    EXPECT_EQ(s->get("empty.csv", ByteRange{0, 10}, 100), "");
    EXPECT_THROW(s->get("dir/a b%.csv", std::nullopt, 9), ObjectTooLarge);
    EXPECT_THROW(s->head("missing"), ObjectNotFound);
    EXPECT_THROW(s->get("missing", std::nullopt, 10), ObjectNotFound);
}

TEST_F(S3StoreTest, AWrongSecretIsRefusedByTheStore) {
    fake_.put("a.csv", "x");
    try {
        store("wrong")->head("a.csv");
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("403"), std::string::npos) << e.what();
    }
    try {
        store("wrong")->get("a.csv", std::nullopt, 10);
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("SignatureDoesNotMatch"), std::string::npos) << e.what();
    }
}

// A refusal quoting the store's keys (a peer echoing what it got) shows no part of them: they go
// before the quoted text is cut, so a cut through one leaves no half.
TEST_F(S3StoreTest, ARefusalQuotingTheKeysShowsNoPartOfThem) {
    fake_.put("a.csv", "x");
    const std::string head = "HTTP 503 ";  // the quoted text is cut at 2,000 bytes, 5 into each key
    for (const std::string key : {"secret/key", "AKID"}) {
        fake_.fail_next(1, 503, std::string(2000 - head.size() - 5, 'x') + key);
        const std::string error = testing::error_of([&] { store()->get("a.csv", std::nullopt, 10); });
        EXPECT_NE(error.find("bytes in all"), std::string::npos) << error;
        EXPECT_EQ(error.find(key.substr(0, std::min<size_t>(key.size(), 5))), std::string::npos) << error;
    }
}

TEST_F(S3StoreTest, BoundedReadChecksTheBytesActuallyRead) {
    fake_.put("ten", "0123456789");
    const auto s = store();
    EXPECT_EQ(get_bytes_limited(*s, "ten", 10), "0123456789");
    EXPECT_THROW(get_bytes_limited(*s, "ten", 9), ObjectTooLarge);

    // The size header understates the object: the read still stops past the cap.
    fake_.report_size("ten", 5);
    EXPECT_THROW(get_bytes_limited(*s, "ten", 9), ObjectTooLarge);
    EXPECT_EQ(get_bytes_limited(*s, "ten", 10), "0123456789");
    // A store that ignores the range and sends everything is cut off too.
    fake_.set_ignore_range(true);
    EXPECT_THROW(get_bytes_limited(*s, "ten", 9), ObjectTooLarge);
    EXPECT_EQ(get_bytes_limited(*s, "ten", 10), "0123456789");
}

TEST(S3StoreBuild, RefusesUnusableSettings) {
    struct Case {
        S3ObjectStoreSettings settings;
        const char* reason;
    };
    for (const Case& c : std::initializer_list<Case>{
             {{"", "us-east-1", "k", "s", std::nullopt}, "bucket name is empty"},
             {{"b", "us-east-1", "k", "s", "http://example.com:9000"}, "plain"},
             {{"b", "us/east", "k", "s", std::nullopt}, "invalid region"},
         }) {
        try {
            build_s3_object_store(c.settings);
            ADD_FAILURE() << c.reason;
        } catch (const InvalidInput& e) {
            const std::string what = e.what();
            EXPECT_EQ(what.rfind("s3 build: ", 0), 0u) << what;
            EXPECT_NE(what.find(c.reason), std::string::npos) << what;
        }
    }
    // Empty keys still build (static credentials); a default endpoint is HTTPS.
    EXPECT_NO_THROW(build_s3_object_store({"b", "", "", "", std::nullopt}));
}

}  // namespace
}  // namespace varnoth::storage
