#include "bson_from_json.hpp"
#include "fakes/mongo_wire_fake.hpp"
#include "query_engine/mongodb/bson_json.hpp"
#include "query_engine/mongodb/documents.hpp"
#include "query_engine/mongodb/mongo_engine.hpp"
#include "support/error_of.hpp"

#include <gtest/gtest.h>
#include <mongoc/mongoc.h>
#include <functional>
#include <thread>
#include <nlohmann/json.hpp>

namespace varnoth {
namespace {

using mongo::BsonDoc;


std::vector<BsonDoc> docs(std::initializer_list<std::string> jsons) {
    std::vector<BsonDoc> out;
    for (const auto& j : jsons) out.push_back(testing::bson_from_json(j));
    return out;
}

using testing::error_of;

TEST(MongoBsonJson, ValuesBecomeJsonOrRelaxedExtendedJson) {
    struct Case {
        const char* value;  // canonical Extended JSON of the member "v"
        const char* json;   // what the engine hands on
    };
    const Case cases[] = {
        {R"({"$numberDouble": "1.5"})", "1.5"},
        {R"({"$numberDouble": "Infinity"})", "null"},
        {R"({"$numberDouble": "NaN"})", "null"},
        {R"("text")", R"("text")"},
        {R"({"$numberInt": "7"})", "7"},
        {R"({"$numberLong": "9007199254740993"})", "9007199254740993"},
        {"true", "true"},
        {"null", "null"},
        {R"({"$oid": "5f1d7a8b9c0d1e2f3a4b5c6d"})", R"({"$oid":"5f1d7a8b9c0d1e2f3a4b5c6d"})"},
        {R"({"$date": {"$numberLong": "1577836800000"}})", R"({"$date":"2020-01-01T00:00:00Z"})"},
        {R"({"$date": {"$numberLong": "1577836800123"}})", R"({"$date":"2020-01-01T00:00:00.123Z"})"},
        {R"({"$date": {"$numberLong": "-1000"}})", R"({"$date":{"$numberLong":"-1000"}})"},
        {R"({"$binary": {"base64": "AQI=", "subType": "00"}})", R"({"$binary":{"base64":"AQI=","subType":"00"}})"},
        {R"({"$regularExpression": {"pattern": "^a", "options": "i"}})",
         R"({"$regularExpression":{"pattern":"^a","options":"i"}})"},
        {R"({"$numberDecimal": "1.10"})", R"({"$numberDecimal":"1.10"})"},
        {R"({"$timestamp": {"t": 1, "i": 2}})", R"({"$timestamp":{"t":1,"i":2}})"},
        {R"({"$minKey": 1})", R"({"$minKey":1})"},
        {R"({"$maxKey": 1})", R"({"$maxKey":1})"},
        {R"([1, {"$numberDouble": "-Infinity"}, {"$oid": "5f1d7a8b9c0d1e2f3a4b5c6d"}])",
         R"([1,null,{"$oid":"5f1d7a8b9c0d1e2f3a4b5c6d"}])"},
        {R"({"z": 1, "a": {"$date": {"$numberLong": "0"}}})", R"({"z":1,"a":{"$date":"1970-01-01T00:00:00Z"}})"},
    };
    for (const auto& c : cases) {
        BsonDoc d = testing::bson_from_json(std::string(R"({"v": )") + c.value + "}");
        bson_iter_t it;
        ASSERT_TRUE(bson_iter_init_find(&it, d.get(), "v")) << c.value;
        EXPECT_EQ(mongo::bson_to_json_val(&it).dump(), c.json) << c.value;
    }
    EXPECT_TRUE(mongo::bson_to_json_val(nullptr).is_null());

    // A string that is not UTF-8 still converts, with the bad byte replaced.
    bson_t raw = BSON_INITIALIZER;
    bson_append_utf8(&raw, "v", 1, "a\xff" "b", 3);
    bson_iter_t it;
    bson_iter_init_find(&it, &raw, "v");
    EXPECT_EQ(mongo::bson_to_json_val(&it), "a\xEF\xBF\xBD" "b");
    bson_destroy(&raw);
}

// {"a": {"a": … {}}} nesting `levels` documents, written byte by byte: a peer can send what no
// server would store.
std::string nested_documents(int levels) {
    auto le32 = [](uint32_t n) { return std::string{char(n & 0xff), char(n >> 8 & 0xff), char(n >> 16 & 0xff), char(n >> 24)}; };
    // A document of k levels is its length, the element "a" holding k - 1 levels, and its end:
    // 5 + 8k bytes.
    std::string doc;
    for (int k = levels; k >= 1; --k) doc += le32(static_cast<uint32_t>(5 + 8 * k)) + std::string("\x03" "a\0", 3);
    doc += le32(5) + '\0';
    doc.append(static_cast<size_t>(levels), '\0');
    return doc;
}

TEST(MongoBsonJson, AValueNestedPastTheLimitIsAnErrorNotACrash) {
    for (const auto& [levels, reads] : std::vector<std::pair<int, bool>>{{100, true}, {100000, false}}) {
        const std::string bytes = nested_documents(levels);
        bson_t doc;
        ASSERT_TRUE(bson_init_static(&doc, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        bson_iter_t it;
        ASSERT_TRUE(bson_iter_init_find(&it, &doc, "a"));
        if (reads)
            EXPECT_TRUE(mongo::bson_to_json_val(&it).is_object()) << levels;
        else
            EXPECT_EQ(error_of([&] { mongo::bson_to_json_val(&it); }), "MongoDB value nests deeper than 128 levels");
    }
}

TEST(MongoBsonJson, TypeNames) {
    const std::pair<bson_type_t, const char*> names[] = {
        {BSON_TYPE_DOUBLE, "double"},  {BSON_TYPE_UTF8, "string"},      {BSON_TYPE_ARRAY, "array"},
        {BSON_TYPE_DOCUMENT, "document"}, {BSON_TYPE_BOOL, "bool"},     {BSON_TYPE_NULL, "null"},
        {BSON_TYPE_INT32, "int32"},    {BSON_TYPE_INT64, "int64"},      {BSON_TYPE_BINARY, "binary"},
        {BSON_TYPE_OID, "objectId"},   {BSON_TYPE_DATE_TIME, "datetime"}, {BSON_TYPE_REGEX, "bson"},
        {BSON_TYPE_DECIMAL128, "bson"}, {BSON_TYPE_TIMESTAMP, "bson"},  {BSON_TYPE_MAXKEY, "bson"},
    };
    for (const auto& [type, name] : names) EXPECT_EQ(mongo::bson_type_name(type), name);
}

TEST(MongoDocuments, InfersMixedNullAndOnlyId) {
    auto sample = docs({R"({"_id": {"$oid": "5f1d7a8b9c0d1e2f3a4b5c6d"}, "b": "x", "n": null, "Z": 1.5})",
                        R"({"_id": 2, "b": {"$numberInt": "3"}, "n": null, "a": [1]})",
                        R"({"b": "y"})"});
    std::string columns;
    for (const auto& c : mongo::infer_columns(sample)) columns += c.name + ":" + c.data_type + (c.nullable ? " " : "! ");
    EXPECT_EQ(columns, "Z:double a:array b:mixed n:null ");  // byte order: capitals first; _id left out

    auto ids = mongo::infer_columns(docs({R"({"_id": 1})"}));
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(compact_json(ids[0]), R"({"name":"_id","data_type":"objectId","nullable":true})");
    EXPECT_EQ(mongo::infer_columns({}).front().name, "_id");
}

TEST(MongoDocuments, BuildsRowsForStarAndForProjections) {
    auto found = docs({R"({"_id": 1, "b": 1, "a": {"x": 1}})", R"({"_id": 2, "c": "z"})"});
    mongo_sql::ParsedSelect all = mongo_sql::parse_select("SELECT * FROM t");
    QueryResult r = mongo::build_result(all, found);
    EXPECT_EQ(compact_json(r), R"({"columns":["a","b","c"],"rows":[[{"x":1},1,null],[null,null,"z"]],"row_count":2})");

    auto only_ids = docs({R"({"_id": 7})"});
    EXPECT_EQ(compact_json(mongo::build_result(all, only_ids)), R"({"columns":["_id"],"rows":[[7]],"row_count":1})");
    EXPECT_EQ(compact_json(mongo::build_result(all, {})), R"({"columns":[],"rows":[],"row_count":0})");

    mongo_sql::ParsedSelect some = mongo_sql::parse_select("SELECT b AS first, missing, \"a.x\" FROM t");
    EXPECT_EQ(compact_json(mongo::build_result(some, found)),
              R"({"columns":["first","missing","a.x"],"rows":[[1,null,null],[null,null,null]],"row_count":2})");
}

class MongoEngineAgainstFake : public ::testing::Test {
protected:
    void SetUp() override {
        fake.insert("shop", "users", R"({"_id": {"$oid": "65a000000000000000000001"}, "name": "Ada", "age": 36, "city": "Oslo"})");
        fake.insert("shop", "users", R"({"_id": {"$oid": "65a000000000000000000002"}, "name": "Bo", "age": "n/a", "city": "Bergen"})");
        fake.insert("shop", "users", R"({"_id": {"$oid": "65a000000000000000000003"}, "name": "Cy", "city": "Oslo", "vip": true})");
        fake.insert("shop", "users", R"({"_id": {"$oid": "65a000000000000000000004"}, "name": "Di", "age": 12, "city": "Oslo"})");
        fake.insert("shop", "users", R"({"_id": {"$oid": "65a000000000000000000005"}, "name": "Ed", "age": 2.5, "city": "Rome"})");
        fake.insert("shop", "Orders", R"({"_id": 1, "total": {"$numberDecimal": "9.99"}})");
        fake.insert("shop", "ids", R"({"_id": 1})");
        fake.insert("shop", "system.views", R"({"_id": "v", "viewOn": "users"})");
    }
    fakes::MongoWireFake fake;
};

TEST_F(MongoEngineAgainstFake, RunsTheFindWithFilterAndLimit) {
    MongoEngine engine(fake.uri(), "shop");
    QueryResult r = engine.execute_query("SELECT name AS n, age FROM users WHERE city = 'Oslo' LIMIT 5");
    EXPECT_EQ(compact_json(r), R"({"columns":["n","age"],"rows":[["Ada",36],["Cy",null],["Di",12]],"row_count":3})");
    ASSERT_EQ(fake.finds().size(), 1u);
    nlohmann::json find = nlohmann::json::parse(fake.finds()[0]);
    EXPECT_EQ(find["find"], "users");
    EXPECT_EQ(find["filter"].dump(), R"({"city":"Oslo"})");
    EXPECT_EQ(find["limit"].dump(), R"({"$numberLong":"5"})");
    EXPECT_GE(fake.get_mores(), 1);  // three documents came in batches of two

    engine.execute_query("SELECT name FROM users WHERE age = 12");
    EXPECT_EQ(nlohmann::json::parse(fake.finds().back())["filter"].dump(), R"({"age":{"$numberLong":"12"}})");
    engine.execute_query("SELECT name FROM users WHERE age = 2.5 LIMIT 0");
    nlohmann::json last = nlohmann::json::parse(fake.finds().back());
    EXPECT_EQ(last["filter"].dump(), R"({"age":{"$numberDouble":"2.5"}})");
    EXPECT_EQ(last["limit"].dump(), R"({"$numberLong":"1"})");
}

TEST_F(MongoEngineAgainstFake, StarReadsEveryBatchAndIdsAreExtendedJson) {
    MongoEngine engine(fake.uri(), "shop");
    QueryResult all = engine.execute_query("SELECT * FROM users");
    EXPECT_EQ(all.columns, (std::vector<std::string>{"age", "city", "name", "vip"}));
    EXPECT_EQ(all.row_count, 5u);
    EXPECT_EQ(nlohmann::json::parse(fake.finds().back())["limit"].dump(), R"({"$numberLong":"100"})");

    QueryResult ids = engine.execute_query("SELECT _id FROM users LIMIT 1");
    EXPECT_EQ(compact_json(ids), R"({"columns":["_id"],"rows":[[{"$oid":"65a000000000000000000001"}]],"row_count":1})");
}

TEST_F(MongoEngineAgainstFake, SchemaBySampling) {
    MongoEngine engine(fake.uri(), "shop");
    SchemaInfo schema = engine.get_schema_info("", "");
    EXPECT_EQ(compact_json(schema),
              R"({"tables":[)"
              R"({"name":"Orders","columns":[{"name":"total","data_type":"bson","nullable":true}]},)"
              R"({"name":"ids","columns":[{"name":"_id","data_type":"objectId","nullable":true}]},)"
              R"({"name":"users","columns":[{"name":"age","data_type":"mixed","nullable":true},)"
              R"({"name":"city","data_type":"string","nullable":true},{"name":"name","data_type":"string","nullable":true},)"
              R"({"name":"vip","data_type":"bool","nullable":true}]}],"engine_kind":"mongodb"})");
    for (const auto& find : fake.finds())
        EXPECT_EQ(nlohmann::json::parse(find)["limit"].dump(), R"({"$numberLong":"40"})");
}

// The driver ends the process on a find of a collection named "", and reads a name only up to a
// NUL byte, however the name comes: from a server's listing or from the user's SQL.
TEST_F(MongoEngineAgainstFake, ACollectionNameTheDriverCannotTakeIsRefusedBeforeItSeesIt) {
    MongoEngine engine(fake.uri(), "shop");
    for (const char* sql : {"SELECT * FROM \"\"", "SELECT a FROM shop.\"\" LIMIT 1"})
        EXPECT_EQ(error_of([&] { engine.execute_query(sql); }), "MongoDB collection name is empty") << sql;
    const std::pair<std::string, const char*> listed[] = {{"", "MongoDB collection name is empty"},
                                                          {std::string("users\0x", 7), "MongoDB collection name holds a NUL byte"}};
    for (const auto& [name, error] : listed) {
        bson_t reply = BSON_INITIALIZER, cursor, batch, entry;
        bson_append_document_begin(&reply, "cursor", -1, &cursor);
        bson_append_int64(&cursor, "id", -1, 0);
        bson_append_utf8(&cursor, "ns", -1, "shop.$cmd.listCollections", -1);
        bson_append_array_begin(&cursor, "firstBatch", -1, &batch);
        bson_append_document_begin(&batch, "0", -1, &entry);
        bson_append_utf8(&entry, "name", -1, name.data(), static_cast<int>(name.size()));
        bson_append_document_end(&batch, &entry);
        bson_append_array_end(&cursor, &batch);
        bson_append_document_end(&reply, &cursor);
        bson_append_double(&reply, "ok", -1, 1);
        fake.answer_list_collections(std::string(reinterpret_cast<const char*>(bson_get_data(&reply)), reply.len));
        bson_destroy(&reply);
        EXPECT_EQ(error_of([&] { engine.get_schema_info("", ""); }), error);
    }
    EXPECT_TRUE(fake.finds().empty());
}

TEST_F(MongoEngineAgainstFake, ErrorsPassThroughAndRefusalsSendNothing) {
    MongoEngine engine(fake.uri(), "shop");
    fake.fail_next_find("unknown operator: $oops");
    EXPECT_NE(error_of([&] { engine.execute_query("SELECT * FROM users"); }).find("unknown operator: $oops"),
              std::string::npos);
    size_t before = fake.finds().size();
    EXPECT_EQ(error_of([&] { engine.execute_query("SELECT a FROM users WHERE a > 1"); }),
              "Only equality (=) supported in WHERE");
    EXPECT_EQ(fake.finds().size(), before);
}

// A server that takes the command and never answers: a cancel answers the caller at once, and
// without one the socket time-out ends the call (the driver's own is five minutes).
TEST_F(MongoEngineAgainstFake, AServerThatGoesQuietHoldsNoCallPastItsCancelOrTheSocketTimeOut) {
    using std::chrono::milliseconds;
    const auto within = [](milliseconds limit, const std::function<void()>& call) {
        const auto started = std::chrono::steady_clock::now();
        std::string error = error_of(call);
        EXPECT_LT(std::chrono::steady_clock::now() - started, limit) << error;
        return error;
    };
    const auto cancel_after = [](milliseconds delay) {
        CancelToken cancel;
        std::thread([cancel, delay] {
            std::this_thread::sleep_for(delay);
            cancel.cancel();
        }).detach();
        return cancel;
    };
    for (const char* command : {"listCollections", "find", "getMore"}) {
        fakes::MongoWireFake quiet;
        for (int i = 0; i < 5; ++i) quiet.insert("shop", "users", R"({"_id": )" + std::to_string(i) + "}");
        quiet.go_quiet_on(command);
        MongoEngine engine(quiet.uri(), "shop", MongoLimits{milliseconds(600)});
        const bool listing = std::string_view(command) == "listCollections";
        const auto read = [&](const CancelToken& cancel) {
            if (listing) {
                engine.get_schema_info("", "", cancel);
            } else {
                engine.execute_query_capped("SELECT * FROM users", {100, 1 << 20}, cancel);
            }
        };
        EXPECT_EQ(within(milliseconds(450), [&] { read(cancel_after(milliseconds(200))); }), "Query cancelled") << command;
        const std::string timed_out = within(milliseconds(4000), [&] { read(CancelToken()); });
        EXPECT_NE(timed_out.find("timeout"), std::string::npos) << command << ": " << timed_out;
    }
}

TEST_F(MongoEngineAgainstFake, ADatabaseOfMoreCollectionsThanTheBoundIsRefused) {
    fake.insert("shop", "more", R"({"_id": 1})");
    fake.insert("shop", "most", R"({"_id": 1})");
    // Six collections, listed in batches of two; system.views does not count.
    MongoEngine bounded(fake.uri(), "shop", MongoLimits{std::chrono::minutes(1), 4});
    EXPECT_EQ(error_of([&] { bounded.get_schema_info("", ""); }),
              "MongoDB database shop holds more than 4 collections; its schema is not read");
    MongoEngine enough(fake.uri(), "shop", MongoLimits{std::chrono::minutes(1), 5});
    EXPECT_EQ(enough.get_schema_info("", "").tables.size(), 5u);
    EXPECT_GE(fake.get_mores(), 2);
}

// A query without the caps kept every document of its find, up to 10,000 of up to 16 MiB each.
TEST_F(MongoEngineAgainstFake, AReadWithoutTheCapsStopsAtTheReadLimits) {
    const std::string pad(10000, 'x');
    for (int i = 0; i < 20; ++i)
        fake.insert("shop", "wide", R"({"_id": )" + std::to_string(i) + R"(, "pad": ")" + pad + "\"}");
    MongoLimits limits;
    limits.reads.max_bytes = 64 << 10;
    MongoEngine bounded(fake.uri(), "shop", limits);
    EXPECT_EQ(error_of([&] { bounded.execute_query("SELECT * FROM wide LIMIT 20"); }),
              "MongoDB find was stopped at 65536 bytes of answers: the peer still had more to hand out");
    EXPECT_LT(fake.documents_sent(), 20u);
    EXPECT_EQ(fake.kills(), 1);  // the cursor was closed on the server
    EXPECT_EQ(bounded.execute_query("SELECT _id FROM wide LIMIT 6").row_count, 6u);
    EXPECT_EQ(bounded.execute_query_capped("SELECT * FROM wide LIMIT 20", {20, 1 << 20}).result.row_count, 20u);
    EXPECT_EQ(bounded.get_schema_info("", "").tables.size(), 4u);  // forty samples are not bound by their bytes
    limits.reads.deadline = std::chrono::milliseconds(0);
    EXPECT_EQ(error_of([&] { MongoEngine(fake.uri(), "shop", limits).execute_query("SELECT * FROM wide LIMIT 1"); }),
              "MongoDB find was stopped at 0 s: the peer still had more to hand out");
}

TEST(MongoEngine, CredentialsNeverShowInErrors) {
    // Port 1 on loopback refuses at once; the driver's error must not carry the password.
    MongoEngine engine("mongodb://ana:hunter2@127.0.0.1:1/?serverSelectionTimeoutMS=300", "shop");
    std::string error = error_of([&] { engine.execute_query("SELECT * FROM users"); });
    EXPECT_NE(error, "(no error)");
    EXPECT_EQ(error.find("hunter2"), std::string::npos) << error;

    std::string bad = error_of([] { MongoEngine("mongodb://ana:hunter2@", "shop"); });
    EXPECT_NE(bad, "(no error)");
    EXPECT_EQ(bad.find("hunter2"), std::string::npos) << bad;
    EXPECT_THROW(MongoEngine("postgres://x", "shop"), InvalidInput);
}

// The driver refuses a connection string quoting a piece of it, and writes its own lines through
// the handler the engine installs: neither shows a password of the string, as written or decoded.
TEST(MongoEngine, TheDriversRefusalsAndLogLinesCarryNoPasswordOfTheString) {
    struct Refused {
        const char* uri;
        const char* secret;
    } refused[] = {
        {"mongodb://ana:hun:ter2@127.0.0.1/", "hun:ter2"},  // an unescaped ":" in the password
        {"mongodb://ana:pw@127.0.0.1/?tlsCertificateKeyFilePassword=kp-one&sslClientCertificateKeyPassword=kp-two",
         "kp-"},
    };
    for (const auto& r : refused) {
        const std::string error = error_of([&] { MongoEngine(r.uri, "shop"); });
        EXPECT_NE(error, "(no error)") << r.uri;
        EXPECT_EQ(error.find(r.secret), std::string::npos) << error;
    }

    const std::string uri = "mongodb://ana:s3cr%40t@127.0.0.1:1/?tlsCertificateKeyFilePassword=kfp-77";
    MongoEngine engine(uri, "shop");
    const std::string lines[] = {"cannot reach " + uri, "auth failed for s3cr@t", "password s3cr%40t", "key kfp-77"};
    ::testing::internal::CaptureStderr();
    for (const auto& line : lines) mongoc_log(MONGOC_LOG_LEVEL_WARNING, "cluster", "%s", line.c_str());
    const std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("cluster: auth failed for ********"), std::string::npos) << logged;
    for (const char* secret : {"s3cr", "kfp-77"}) EXPECT_EQ(logged.find(secret), std::string::npos) << logged;
}

}  // namespace
}  // namespace varnoth
