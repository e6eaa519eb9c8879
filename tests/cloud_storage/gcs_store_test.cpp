// The Google Cloud Storage client against the loopback bucket and token endpoint, and the
// endpoint override variables of both stores.
#include "fakes/s3_fake.hpp"
#include "gcs_fixture.hpp"
#include "query_engine/storage/gcs_store.hpp"
#include "query_engine/storage/s3_store.hpp"
#include "support/error_of.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>

namespace varnoth::storage {
namespace {

// A variable lookup that sees only `vars`.
std::function<std::optional<std::string>(const std::string&)> lookup_in(std::map<std::string, std::string> vars) {
    return [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
        auto it = vars.find(name);
        return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
}

// An environment holding only `vars`; files are read from the disk.
google::Environment private_env(std::map<std::string, std::string> vars = {}) {
    google::Environment env = google::Environment::system();
    env.var = lookup_in(std::move(vars));
    return env;
}

StoreTransport transport_with(std::map<std::string, std::string> vars) {
    StoreTransport transport;
    transport.env = lookup_in(std::move(vars));
    return transport;
}

using testing::error_of;

class GcsStoreTest : public testing::GcsLoopbackTest {
protected:
    GcsStoreTest() : GcsLoopbackTest("bkt") {}

    GcsAuth auth() const {
        GcsAuth auth;
        auth.endpoints.token_uri = fake_.token_uri();
        auth.env = private_env();
        return auth;
    }
    ObjectStoreHandle store(const std::string& input) const {
        return build_gcs_object_store({"bkt", input, fake_.endpoint()}, transport_with({}), auth());
    }
    ObjectStoreHandle store() const { return store(key_); }
};

TEST_F(GcsStoreTest, ListsAcrossPagesWithOneToken) {
    for (const char* key : {"raw/a.csv", "raw/x/b parquet", "raw/x/c+d&e.json", "rawish.csv", "top.csv"})
        fake_.put(key, "12");
    fake_.set_page_size(1);
    const auto s = store();
    std::vector<std::string> keys;
    s->list("raw", [&](const ObjectInfo& info) {
        keys.push_back(info.key + ":" + std::to_string(info.size));
        return Listed::kept;
    });
    EXPECT_EQ(keys, (std::vector<std::string>{"raw/a.csv:2", "raw/x/b parquet:2", "raw/x/c+d&e.json:2"}));
    EXPECT_EQ(fake_.list_requests(), 3);

    keys.clear();
    s->list("", [&](const ObjectInfo& info) {
        keys.push_back(info.key);
        return keys.size() < 2 ? Listed::kept : Listed::stop;  // stopping early asks for no further page
    });
    EXPECT_EQ(keys.size(), 2u);
    EXPECT_EQ(fake_.list_requests(), 5);
    EXPECT_EQ(fake_.token_grants(), 1);  // the token is cached by the handle
    EXPECT_TRUE(fake_.refusals().empty());
}

TEST_F(GcsStoreTest, AListingWhosePagesNeverEndStopsAtItsLimits) {
    for (const char* key : {"a.csv", "b.csv"}) fake_.put(key, "1");
    fake_.set_endless_listing(true);
    StoreTransport transport = transport_with({});
    transport.listing.max_items = 30;
    const auto bounded = build_gcs_object_store({"bkt", key_, fake_.endpoint()}, transport, auth());
    size_t seen = 0;
    EXPECT_EQ(error_of([&] {
                  bounded->list("", [&](const ObjectInfo&) {
                      ++seen;
                      return Listed::kept;
                  });
              }),
              "GCS listing of bucket bkt was stopped at 30 objects: the peer still had more to hand out");
    EXPECT_EQ(seen, 31u);  // the one past the bound ends it
}

TEST_F(GcsStoreTest, ATokenCloseToItsEndIsRenewedBeforeUse) {
    fake_.put("a.csv", "x");
    fake_.set_token_lifetime(30);  // inside the renewal margin
    const auto s = store();
    s->head("a.csv");
    s->head("a.csv");
    EXPECT_EQ(fake_.token_grants(), 2);
    fake_.set_token_lifetime(3599);
    s->head("a.csv");
    s->head("a.csv");
    EXPECT_EQ(fake_.token_grants(), 3);
}

TEST_F(GcsStoreTest, ATokenGrantInsideAListingEndsAtTheListingsDeadline) {
    for (const char* key : {"a.csv", "b.csv"}) fake_.put(key, "1");
    fake_.set_page_size(1);
    fake_.set_token_lifetime(30);  // each page needs a new token
    fake_.hold_grants_after(1);    // and the second grant goes unanswered
    StoreTransport transport = transport_with({});
    transport.listing.deadline = std::chrono::milliseconds(300);
    GcsAuth slow = auth();
    slow.endpoints.timeout = std::chrono::seconds(8);
    const auto bounded = build_gcs_object_store({"bkt", key_, fake_.endpoint()}, transport, slow);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(error_of([&] { bounded->list("", [](const ObjectInfo&) { return Listed::kept; }); }),
              "GCS listing of bucket bkt was stopped at 300 ms: the peer still had more to hand out");
    // The grant waited for its own 8 s before.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(fake_.token_grants(), 2);
}

TEST_F(GcsStoreTest, HeadGetRangedGetAndBoundedReads) {
    fake_.put("dir/a b%?.csv", "0123456789");
    fake_.put("empty.csv", "");
    const auto s = store();
    EXPECT_EQ(s->scheme(), "gs");
    EXPECT_EQ(s->head("dir/a b%?.csv"), 10u);
    EXPECT_EQ(s->get("dir/a b%?.csv", std::nullopt, 100), "0123456789");
    EXPECT_EQ(s->get("dir/a b%?.csv", ByteRange{2, 4}, 100), "234");
    EXPECT_EQ(s->get("empty.csv", ByteRange{0, 10}, 100), "");
    EXPECT_THROW(s->get("dir/a b%?.csv", std::nullopt, 9), ObjectTooLarge);
    EXPECT_THROW(s->head("missing"), ObjectNotFound);
    EXPECT_THROW(s->get("missing", std::nullopt, 10), ObjectNotFound);

    // At the cap passes, one byte over fails, also when the size header lies or the range is ignored.
    EXPECT_EQ(get_bytes_limited(*s, "dir/a b%?.csv", 10), "0123456789");
    EXPECT_THROW(get_bytes_limited(*s, "dir/a b%?.csv", 9), ObjectTooLarge);
    fake_.report_size("dir/a b%?.csv", 5);
    EXPECT_THROW(get_bytes_limited(*s, "dir/a b%?.csv", 9), ObjectTooLarge);
    fake_.set_ignore_range(true);
    EXPECT_THROW(get_bytes_limited(*s, "dir/a b%?.csv", 9), ObjectTooLarge);
    EXPECT_EQ(get_bytes_limited(*s, "dir/a b%?.csv", 10), "0123456789");
}

TEST_F(GcsStoreTest, KeyFromTextOrFileAndRefusedCredentials) {
    fake_.put("a.csv", "x");
    // Key text with blanks around it, and the path of a key file (with blanks too).
    EXPECT_EQ(store("\n  " + key_ + "  ")->head("a.csv"), 1u);
    const auto key_file = dir_ / "key.json";
    std::ofstream(key_file) << key_;
    EXPECT_EQ(store(" " + key_file.string() + " ")->head("a.csv"), 1u);

    // A key the token endpoint does not trust fails at the first request, naming the grant's reason.
    fakes::GcsFake other("bkt");
    const std::string untrusted = other.make_trusted_key(dir_ / "other");
    const std::string refused = error_of([&] { store(untrusted)->head("a.csv"); });
    EXPECT_EQ(refused.rfind("GCS credentials: token endpoint 127.0.0.1 answered HTTP 400", 0), 0u) << refused;
    EXPECT_NE(refused.find("invalid_grant: Invalid JWT Signature."), std::string::npos) << refused;

    // A token from another issuer is refused by the service itself.
    GcsAuth other_issuer = auth();
    other_issuer.endpoints.token_uri = other.token_uri();
    const auto s = build_gcs_object_store({"bkt", untrusted, fake_.endpoint()}, {}, other_issuer);
    const std::string unauthorised = error_of([&] { s->head("a.csv"); });
    EXPECT_NE(unauthorised.find("HTTP 401: Invalid Credentials"), std::string::npos) << unauthorised;
}

TEST_F(GcsStoreTest, BuildFailuresNeverQuoteTheKey) {
    std::string broken = key_;
    broken.insert(broken.find("-----END"), "\"");  // breaks the JSON inside the private key
    struct Case {
        GcsObjectStoreSettings settings;
        const char* reason;
    };
    for (const Case& c : std::initializer_list<Case>{
             {{"", key_, fake_.endpoint()}, "bucket name is empty"},
             {{"bkt", broken, fake_.endpoint()}, "Bad service account key: not valid JSON"},
             {{"bkt", R"({"type":"service_account"})", fake_.endpoint()}, "missing field `client_email`"},
             {{"bkt", (dir_ / "nope.json").string(), fake_.endpoint()}, "cannot read the service-account key file"},
             {{"bkt", key_, "http://example.com:4443"}, "plain"},
         }) {
        const std::string what = error_of([&] { build_gcs_object_store(c.settings, {}, auth()); });
        EXPECT_EQ(what.rfind("gcs build: ", 0), 0u) << what;
        EXPECT_NE(what.find(c.reason), std::string::npos) << what;
        EXPECT_EQ(what.find("PRIVATE KEY"), std::string::npos) << what;
    }
}

// A refusal quoting the key's account (a peer echoing what it got) shows no part of it: it goes
// before the quoted text is cut, so a cut through it leaves no half.
TEST_F(GcsStoreTest, ARefusalQuotingTheKeysAccountShowsNoPartOfIt) {
    const std::string email = fakes::FakeJson::parse(key_)["client_email"].get<std::string>();
    const std::string head = "HTTP 403: ";  // the quoted text is cut at 2,000 bytes, 10 into the address
    fake_.refuse_objects_with(403, std::string(2000 - head.size() - 10, '-') + email + " lacks access");
    const std::string error = error_of([&] { store()->head("a.csv"); });
    EXPECT_NE(error.find("bytes in all"), std::string::npos) << error;
    EXPECT_EQ(error.find(email.substr(0, 10)), std::string::npos) << error;
}

TEST_F(GcsStoreTest, ApplicationDefaultCredentialsAreUsedWhenNoKeyIsGiven) {
    fake_.put("a.csv", "x");
    const auto key_file = dir_ / "adc.json";
    std::ofstream(key_file) << key_;
    GcsAuth adc = auth();
    adc.env = private_env({{"GOOGLE_APPLICATION_CREDENTIALS", key_file.string()}});
    EXPECT_EQ(build_gcs_object_store({"bkt", "  ", fake_.endpoint()}, {}, adc)->head("a.csv"), 1u);

    // Without any: the metadata server, here a closed loopback port.
    adc.env = private_env({{"GCE_METADATA_HOST", "127.0.0.1:9"}});
    const auto s = build_gcs_object_store({"bkt", "", fake_.endpoint()}, {}, adc);
    EXPECT_NE(error_of([&] { s->head("a.csv"); }).find("GCS credentials: metadata server 127.0.0.1:9"),
              std::string::npos);
}

TEST_F(GcsStoreTest, EndpointVariablesOverrideTheDefaultsButNotTheSettings) {
    fake_.put("a.csv", "x");
    // STORAGE_EMULATOR_HOST as host:port (plain HTTP) or as a URL.
    const std::string host_port = fake_.endpoint().substr(std::string("http://").size());
    for (const std::string& value : {host_port, fake_.endpoint() + "/"}) {
        const auto s = build_gcs_object_store({"bkt", key_, std::nullopt},
                                              transport_with({{"STORAGE_EMULATOR_HOST", value}}), auth());
        EXPECT_EQ(s->head("a.csv"), 1u) << value;
    }
    // An endpoint in the settings wins over the variable; plain HTTP elsewhere than loopback is refused.
    EXPECT_EQ(build_gcs_object_store({"bkt", key_, fake_.endpoint()},
                                     transport_with({{"STORAGE_EMULATOR_HOST", "http://example.com"}}), auth())
                  ->head("a.csv"),
              1u);
    EXPECT_NE(error_of([&] {
                  build_gcs_object_store({"bkt", key_, std::nullopt},
                                         transport_with({{"STORAGE_EMULATOR_HOST", "example.com:80"}}), auth());
              }).find("plain"),
              std::string::npos);

    fakes::S3Fake s3("b", "AKID", "SECRET");
    s3.put("k.csv", "xyz");
    const auto s = build_s3_object_store({"b", "us-east-1", "AKID", "SECRET", std::nullopt},
                                         transport_with({{"AWS_ENDPOINT_URL", s3.endpoint()}}));
    EXPECT_EQ(s->head("k.csv"), 3u);
    EXPECT_NE(error_of([&] {
                  build_s3_object_store({"b", "us-east-1", "k", "s", std::nullopt},
                                        transport_with({{"AWS_ENDPOINT_URL", "http://example.com"}}));
              }).find("plain"),
              std::string::npos);
}

}  // namespace
}  // namespace varnoth::storage
