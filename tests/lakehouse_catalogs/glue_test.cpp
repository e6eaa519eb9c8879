// The Glue catalog through the dispatcher against the loopback Glue (JSON 1.1, X-Amz-Target,
// Signature Version 4 with the session token checked): browsing with paging and format
// detection, and registration with the exception-name table.
#include "fakes/aws_service_fake.hpp"
#include "identity_fixture.hpp"
#include "lakehouse_catalogs/glue_browsing.hpp"
#include "lakehouse_catalogs/glue_catalog.hpp"
#include "lakehouse_catalogs/publishing.hpp"
#include "run_target/service_roots.hpp"

namespace varnoth::testing {
namespace {

using fakes::AwsServiceFake;
using lakehouse::LakehouseCatalogError;
using Kind = lakehouse::LakehouseCatalogErrorKind;

const fakes::AwsTestKeys kKeys{"AKIDGLUE", "glue/secret+key", "session-token-1"};

Json body_of(const fakes::AwsRecordedRequest& request) { return Json::parse(request.body); }

AwsServiceFake::Answer ok(const Json& body) { return {200, body.dump()}; }
// The type carries the namespace prefix, which the expected messages do not show, so the client
// has to strip it before matching the exception name.
AwsServiceFake::Answer refused(const std::string& type, const std::string& message, int status = 400) {
    return {status, Json({{"__type", "com.amazonaws.glue#" + type}, {"message", message}}).dump()};
}

// The fake comes first because cfg() takes its root address as the endpoint. It is given the same
// clock function as the program, since signed requests carry a time.
class Glue : public ::testing::Test {
protected:
    AwsServiceFake glue{AwsServiceFake::Kind::glue, kKeys, "test-1", [] { return run_target::now_ms(); }};
    IdentityRuntime rt{std::make_shared<InMemoryKeychain>()};

    // Members of extra replace the defaults, and a null value is set as null rather than removed.
    // Tests that need a member to be missing erase it themselves.
    Json cfg(const Json& extra = Json::object()) const {
        Json c = {{"region", "test-1"},           {"access_key_id", kKeys.access_key_id},
                  {"secret_access_key", kKeys.secret_access_key}, {"session_token", *kKeys.session_token},
                  {"endpoint", glue.root()},      {"catalog_id", nullptr}};
        for (const auto& [key, value] : extra.items()) c[key] = value;
        return c;
    }
    // The target header names the operation in JSON 1.1, so this list shows which calls were made
    // and in what order.
    std::vector<std::string> operations() const {
        std::vector<std::string> out;
        for (const auto& r : glue.requests()) out.push_back(r.header("X-Amz-Target"));
        return out;
    }
};

// Even tables have a location and a Parquet serializer, odd ones no storage descriptor at all.
// DatabaseName is upper case so that the test can tell whose spelling the summary uses.
Json table_named(int i) {
    Json table = {{"Name", "t" + std::to_string(i)}, {"DatabaseName", "SALES"}, {"TableType", "EXTERNAL_TABLE"}};
    if (i % 2 == 0)
        table["StorageDescriptor"] = {{"Location", "s3://b/t" + std::to_string(i)},
                                      {"SerdeInfo", {{"SerializationLibrary", "org.apache...ParquetHiveSerDe"}}}};
    return table;
}

TEST_F(Glue, ListsEveryPageOfTablesInOrderAndFailsWholeOnABadPage) {
    // The token is simply the next start index. With 250 tables the pages start at 0, 100 and 200;
    // after the last, 300 is not below 250, so the token is an empty string, which must end the
    // listing just as an absent one does.
    glue.respond("GetTables", [](const fakes::AwsRecordedRequest& request) {
        const Json body = body_of(request);
        const int start = body.contains("NextToken") ? std::stoi(body["NextToken"].get<std::string>()) : 0;
        Json page = {{"TableList", Json::array()}};
        for (int i = start; i < std::min(start + 100, 250); ++i) page["TableList"].push_back(table_named(i));
        page["NextToken"] = start + 100 < 250 ? std::to_string(start + 100) : "";
        return ok(page);
    });
    const Json tables = rt.ok("list_glue_tables", {{"cfg", cfg({{"catalog_id", "123"}})}, {"database", "sales"}});
    ASSERT_EQ(tables.size(), 250u);
    EXPECT_EQ(tables[249]["name"], "t249");
    // The database is the one asked for, "sales", not the "SALES" in the answer. The format comes
    // from the serializer's name, and a table without an update time gets null.
    EXPECT_EQ(tables[0], Json::parse(R"({"name":"t0","database":"sales","table_type":"EXTERNAL_TABLE",
        "location":"s3://b/t0","format":"PARQUET","updated_at_ms":null})"));
    EXPECT_EQ(tables[1]["location"], nullptr);
    const auto requests = glue.requests();
    ASSERT_EQ(requests.size(), 3u);
    // The first request must carry no NextToken at all; the third carries "200", the token handed
    // out with the second page.
    EXPECT_EQ(body_of(requests[0]), Json::parse(R"({"CatalogId":"123","DatabaseName":"sales","MaxResults":100})"));
    EXPECT_EQ(body_of(requests[2])["NextToken"], "200");
    EXPECT_EQ(requests[0].header("X-Amz-Security-Token"), *kKeys.session_token);
    EXPECT_TRUE(glue.refusals().empty());

    // The first page succeeds and the second is refused. The listing then returns the error alone,
    // so a caller cannot mistake the one database already read for the full list.
    int calls = 0;
    glue.respond("GetDatabases", [&](const fakes::AwsRecordedRequest&) {
        return ++calls == 1 ? ok({{"DatabaseList", {{{"Name", "a"}, {"LocationUri", "s3://b/a"}}}}, {"NextToken", "p2"}})
                            : refused("InternalServiceException", "try later", 500);
    });
    EXPECT_EQ(rt.error("list_glue_databases", {{"cfg", cfg()}}), "glue_auth_or_api: InternalServiceException: try later");
    calls = 5;  // from now on every page is refused: a signature the fake does not accept is the same
    // A wrong secret key changes the signature, so the fake itself rejects the request. Only the
    // start of the message is checked, the rest being the fake's own wording.
    Json wrong = cfg({{"secret_access_key", "wrong"}});
    EXPECT_TRUE(rt.error("list_glue_databases", {{"cfg", wrong}}).starts_with("glue_auth_or_api: InvalidSignatureException"));
}

TEST_F(Glue, AListingThatHandsOutAFreshNextTokenForEverIsStopped) {
    int pages = 0;
    // Each page holds two tables and a token not seen before, so a check for repeated tokens could
    // not end this loop; only a limit can.
    glue.respond("GetTables", [&](const fakes::AwsRecordedRequest&) {
        Json page = {{"TableList", {table_named(0), table_named(1)}}, {"NextToken", "p" + std::to_string(++pages)}};
        return ok(page);
    });
    const auto config = lakehouse_catalogs::GlueCatalogConfig::from_json(cfg());
    // One minute and the largest integer keep the other bounds out of the way, leaving the limit
    // of 25 entries to act.
    const FollowLimits limits{std::chrono::minutes(1), UINT64_MAX, 25};
    try {
        lakehouse_catalogs::list_glue_tables(config, "sales", limits);
        ADD_FAILURE() << "no error";
    } catch (const FollowStopped& e) {
        EXPECT_STREQ(e.what(),
                     "glue_auth_or_api: GetTables listing was stopped at 25 entries: the peer still had more to hand out");
    }
    // Twelve pages give 24 entries, still under 25, so a thirteenth is fetched; it brings the
    // total to 26 and the listing stops.
    EXPECT_EQ(pages, 13);
}

TEST_F(Glue, APageRequestEndsByTheListingsDeadline) {
    int pages = 0;
    // The first page arrives normally and names a second, which then stays quiet. The time limit
    // therefore has to act inside a pending request, not just between two pages.
    glue.respond("GetTables", [&](const fakes::AwsRecordedRequest&) {
        if (++pages == 1) return ok({{"TableList", {table_named(0)}}, {"NextToken", "p2"}});
        AwsServiceFake::Answer silent;
        silent.quiet = true;
        return silent;
    });
    const auto config = lakehouse_catalogs::GlueCatalogConfig::from_json(cfg());
    // The 700 ms cover the whole listing, so each request may wait only for what is left of them.
    // The other two bounds are set too high to matter.
    const FollowLimits limits{std::chrono::milliseconds(700), UINT64_MAX, UINT64_MAX};
    const auto started = std::chrono::steady_clock::now();
    try {
        lakehouse_catalogs::list_glue_tables(config, "sales", limits);
        ADD_FAILURE() << "no error";
    } catch (const FollowStopped& e) {
        EXPECT_STREQ(e.what(),
                     "glue_auth_or_api: GetTables listing was stopped at 700 ms: the peer still had more to hand out");
    }
    // The quiet page's own time-out is 30 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    // The quiet page is requested once and not tried again after the deadline.
    EXPECT_EQ(pages, 2);
}

TEST_F(Glue, DescribesATableAndDetectsFormats) {
    // The update time is in seconds with a fraction, so 1700000000.5 becomes 1700000000500 ms. The
    // parameter table_type decides the format but does not fill the summary's table_type, which
    // stays null without a TableType member. A column without a type is reported as "unknown".
    glue.answer("GetTable", ok(Json::parse(R"({"Table":{"Name":"orders","UpdateTime":1700000000.5,
        "Parameters":{"table_type":"Iceberg","metadata_location":"s3://b/m.json"},
        "PartitionKeys":[{"Name":"day","Type":"date"}],
        "StorageDescriptor":{"Location":"s3://b/o","Columns":[{"Name":"id","Type":"bigint","Comment":"key"},{"Name":"x"}]}}})")));
    EXPECT_EQ(rt.ok("describe_glue_table", {{"cfg", cfg()}, {"database", "sales"}, {"table", "orders"}}), Json::parse(R"({
        "summary":{"name":"orders","database":"sales","table_type":null,"location":"s3://b/o","format":"ICEBERG",
                   "updated_at_ms":1700000000500},
        "columns":[{"name":"id","data_type":"bigint","comment":"key"},{"name":"x","data_type":"unknown","comment":null}],
        "partition_keys":[{"name":"day","data_type":"date","comment":null}],
        "parameters":{"metadata_location":"s3://b/m.json","table_type":"Iceberg"}})"));
    // A successful answer without a Table member is treated as not found, so callers see the same
    // error class as for a missing table.
    glue.answer("GetTable", ok(Json::object()));
    EXPECT_EQ(rt.error("describe_glue_table", {{"cfg", cfg()}, {"database", "sales"}, {"table", "orders"}}),
              "glue_not_found: table sales.orders missing from response");

    using Params = std::map<std::string, std::string>;
    // An Iceberg table_type wins over the provider and ignores case, but "iceberg " with its
    // trailing space does not match, so the provider decides. Without either, the serializer's
    // name is searched, with orc ahead of json when both occur. The plain key "provider" is not
    // consulted.
    const std::tuple<std::optional<Params>, std::optional<std::string>, Json> formats[] = {
        {Params{{"table_type", "iCeBeRg"}, {"spark.sql.sources.provider", "delta"}}, std::nullopt, "ICEBERG"},
        {Params{{"table_type", "iceberg "}, {"spark.sql.sources.provider", "DELTA"}}, std::nullopt, "DELTA"},
        {Params{}, "org.apache.hadoop.hive.ql.io.orc.OrcSerde.json", "ORC"},
        {std::nullopt, "org.apache.hadoop.hive.serde2.avro.AvroSerDe", "AVRO"},
        {Params{{"provider", "delta"}}, "org.apache.hadoop.hive.serde2.lazy.LazySimpleSerDe", nullptr},
    };
    for (const auto& [params, library, expected] : formats) {
        const auto found = lakehouse_catalogs::detect_format(params, library);
        EXPECT_EQ(found ? Json(*found) : Json(nullptr), expected) << library.value_or("(none)");
    }
    EXPECT_EQ(lakehouse_catalogs::glue_time_to_ms(0.5), 500);
    // The fraction is cut, not rounded: 0.0019 s is 1.9 ms and gives 1. Values beyond the 64-bit
    // range are clamped, since converting such a double to an integer is undefined in C++.
    EXPECT_EQ(lakehouse_catalogs::glue_time_to_ms(0.0019), 1);
    EXPECT_EQ(lakehouse_catalogs::glue_time_to_ms(1e30), INT64_MAX);
}

TEST_F(Glue, SettingsAreCheckedBeforeAnyRequest) {
    // A null and an empty endpoint must behave alike: both leave the region to be checked, and
    // "mars-1" is refused.
    for (const Json& endpoint : {Json(nullptr), Json("")})
        EXPECT_EQ(rt.error("list_glue_databases", {{"cfg", cfg({{"region", "mars-1"}, {"endpoint", endpoint}})}}),
                  "invalid AWS region: mars-1");
    Json no_key = cfg();
    no_key.erase("access_key_id");
    EXPECT_NE(rt.error("list_glue_databases", {{"cfg", no_key}}).find("missing field `access_key_id`"), std::string::npos);
    // The fake has counted nothing, so each refusal above came from the settings themselves and no
    // signed request went out.
    EXPECT_EQ(glue.request_count(), 0);
}

// Registration: the golden TableInput, create versus update, and the exception-name table.
class GlueRegistration : public Glue {
protected:
    // The settings pass through as text, so these tests cover parsing them too. Each call builds a
    // new client, while the fake keeps its answers and its request log.
    std::unique_ptr<lakehouse::LakehouseCatalog> catalog(const Json& extra = Json::object()) const {
        return lakehouse_catalogs::build_catalog(lakehouse_catalogs::CatalogKind::Glue, cfg(extra).dump());
    }
    // The spec's own table_type of "HIVE" is there to be overwritten by the format. The first
    // column has no comment and the second no nullable member, which exercises both defaults.
    static lakehouse::LakehouseTableSpec spec(const std::string& format = "iceberg") {
        return lakehouse::LakehouseTableSpec::from_json(Json::parse(
            R"({"id":{"catalog":"c","database":"sales","table":"orders"},"format":")" + format +
            R"(","storage_uri":"s3://b/o","metadata_pointer":"s3://b/o/metadata/v2.metadata.json",
            "columns":[{"name":"id","data_type":"bigint","nullable":false},{"name":"n","data_type":"string","comment":"c"}],
            "parameters":{"owner":"ana","table_type":"HIVE"}})"));
    }
    // GetTable answers `first`, then the stored table.
    void script_get_table(const AwsServiceFake::Answer& first) {
        // The counter lives in the handler, so scripting again starts from the first answer. That
        // answer is copied, but `stored` is read through the fixture at each call, so a test may
        // change it afterwards.
        glue.respond("GetTable", [this, first, calls = 0](const fakes::AwsRecordedRequest&) mutable {
            if (++calls == 1) return first;
            return ok({{"Table", stored}});
        });
    }
    Json stored = Json::parse(R"({"Name":"orders","Parameters":{"table_type":"ICEBERG","metadata_location":"s3://m",
        "path":"s3://p"},"StorageDescriptor":{"Location":"s3://b/o","Columns":[{"Name":"id"}]}})");
};

TEST_F(GlueRegistration, CreatesAnUnknownTableAndReplacesAKnownOne) {
    script_get_table(refused("EntityNotFoundException", "no table"));
    glue.answer("CreateTable", ok(Json::object()));
    const auto ref = catalog({{"catalog_id", "123"}})->register_table(spec());
    // A missing table on the first read selects CreateTable. The second read supplies the returned
    // reference, because the create answer here is an empty object.
    EXPECT_EQ(operations(), (std::vector<std::string>{"AWSGlue.GetTable", "AWSGlue.CreateTable", "AWSGlue.GetTable"}));
    EXPECT_EQ(body_of(glue.requests()[1]), Json::parse(R"({"CatalogId":"123","DatabaseName":"sales","TableInput":{
        "Name":"orders","TableType":"EXTERNAL_TABLE",
        "Parameters":{"owner":"ana","table_type":"ICEBERG","metadata_location":"s3://b/o/metadata/v2.metadata.json"},
        "StorageDescriptor":{"Location":"s3://b/o","Columns":[{"Name":"id","Type":"bigint"},{"Name":"n","Type":"string","Comment":"c"}],
          "InputFormat":"org.apache.hadoop.hive.ql.io.parquet.MapredParquetInputFormat",
          "OutputFormat":"org.apache.hadoop.hive.ql.io.parquet.MapredParquetOutputFormat",
          "SerdeInfo":{"SerializationLibrary":"org.apache.hadoop.hive.ql.io.parquet.serde.ParquetHiveSerDe"}}}})"));
    // The id is taken from the spec, since Glue's answer names no catalog. A column without a type
    // becomes "string" here, unlike the "unknown" of browsing, and metadata_location is preferred
    // to path for an Iceberg table.
    EXPECT_EQ(ref.to_json(), Json::parse(R"({"id":{"catalog":"c","database":"sales","table":"orders"},"format":"iceberg",
        "storage_uri":"s3://b/o","metadata_pointer":"s3://m","columns":[{"name":"id","data_type":"string","nullable":true}],
        "parameters":{"metadata_location":"s3://m","path":"s3://p","table_type":"ICEBERG"}})"));

    // This table has no storage descriptor, so its storage_uri comes back empty instead of failing
    // the read.
    stored = Json::parse(R"({"Name":"orders","Parameters":{"spark.sql.sources.provider":"Delta","path":"s3://p"}})");
    script_get_table(ok({{"Table", stored}}));
    glue.answer("UpdateTable", ok(Json::object()));
    // The log still holds the three requests of the create, so indices count from here: the
    // existence check is at `before` and the update right after it.
    const size_t before = glue.requests().size();
    const auto delta = catalog()->register_table(spec("delta"));
    EXPECT_EQ(delta.format, lakehouse::LakehouseTableFormat::Delta);
    EXPECT_EQ(delta.storage_uri, "");
    const Json update = body_of(glue.requests()[before + 1]);
    EXPECT_FALSE(update.contains("CatalogId"));
    // Glue archives the earlier table version on an update unless told otherwise, so this member
    // must be sent for repeated publishing not to pile up versions.
    EXPECT_EQ(update["SkipArchive"], true);
    // A Delta table carries the metadata pointer in path, where an Iceberg table has
    // metadata_location.
    EXPECT_EQ(update["TableInput"]["Parameters"]["path"], "s3://b/o/metadata/v2.metadata.json");
    EXPECT_EQ(update["TableInput"]["StorageDescriptor"]["SerdeInfo"]["SerializationLibrary"],
              "org.apache.hadoop.hive.serde2.lazy.LazySimpleSerDe");
}

TEST_F(GlueRegistration, FailuresMapToKindsByOperationAndExceptionName) {
    // Each case sets up the fake, runs one operation and compares both kind and full message. The
    // script is a function because it must run just before its own case, not when the table is
    // built.
    struct Case {
        const char* label;
        std::function<void()> script;
        std::function<void(lakehouse::LakehouseCatalog&)> call;
        Kind kind;
        std::string message;
    };
    const auto reg = [](lakehouse::LakehouseCatalog& c) { c.register_table(spec()); };
    const auto get = [](lakehouse::LakehouseCatalog& c) { c.get_table({"", "sales", "orders"}); };
    const auto del = [](lakehouse::LakehouseCatalog& c) { c.delete_table({"", "sales", "orders"}); };
    // Builds a script in which the table is missing and CreateTable gives the chosen answer. The
    // answer is captured by copy because the script runs later, in the loop.
    auto create_after_probe = [this](const AwsServiceFake::Answer& create) {
        return [this, create] {
            script_get_table(refused("EntityNotFoundException", "none"));
            glue.answer("CreateTable", create);
        };
    };
    // The same exception means different things by operation. EntityNotFoundException starts a
    // create when it answers the existence check, is NotFound for get, update and delete, and is
    // Backend for a create, where the database is missing. AlreadyExistsException is a Conflict on
    // create but Backend on update.
    const Case cases[] = {
        {"create race", create_after_probe(refused("AlreadyExistsException", "orders exists")), reg, Kind::Conflict,
         "table already exists: orders exists"},
        {"create missing db", create_after_probe(refused("EntityNotFoundException", "no db")), reg, Kind::Backend,
         "Glue CreateTable: EntityNotFoundException: no db"},
        {"create unknown answer", create_after_probe({500, "not json"}), reg, Kind::Backend,
         "Glue CreateTable: HTTP 500 Internal Server Error: not json"},
        {"probe unknown type", [this] { glue.answer("GetTable", refused("AccessDeniedException", "no")); }, reg,
         Kind::Auth, "Glue GetTable: AccessDeniedException: no"},
        {"get recognized", [this] { glue.answer("GetTable", refused("InternalServiceException", "boom", 500)); }, get,
         Kind::Backend, "Glue GetTable: InternalServiceException: boom"},
        {"get missing", [this] { glue.answer("GetTable", refused("EntityNotFoundException", "Table orders not found")); },
         get, Kind::NotFound, "Table orders not found"},
        {"update missing",
         [this] {
             // The existence check must find a table here, otherwise registration would go on to
             // CreateTable and the scripted update answer would not be used.
             script_get_table(ok({{"Table", stored}}));
             glue.answer("UpdateTable", refused("EntityNotFoundException", "gone"));
         },
         reg, Kind::NotFound, "Glue UpdateTable: gone"},
        {"update unknown", [this] {
             script_get_table(ok({{"Table", stored}}));
             glue.answer("UpdateTable", refused("AlreadyExistsException", "odd"));
         },
         reg, Kind::Backend, "Glue UpdateTable: AlreadyExistsException: odd"},
        {"delete missing", [this] { glue.answer("DeleteTable", refused("EntityNotFoundException", "nothing")); }, del,
         Kind::NotFound, "nothing"},
        {"delete unknown", [this] { glue.answer("DeleteTable", refused("Throttling", "slow")); }, del, Kind::Backend,
         "Glue DeleteTable: Throttling: slow"},
        // A peer echoing the session token it was sent: no message keeps it.
        {"probe echoes the token",
         [this] { glue.answer("GetTable", refused("AccessDeniedException", "token " + *kKeys.session_token + " expired")); },
         reg, Kind::Auth, "Glue GetTable: AccessDeniedException: token ******** expired"},
        {"get missing echoes the token",
         [this] { glue.answer("GetTable", refused("EntityNotFoundException", "no table for " + *kKeys.session_token)); },
         get, Kind::NotFound, "no table for ********"},
        {"unknown answer echoes the token", create_after_probe({500, "<p>" + *kKeys.session_token + "</p>"}), reg,
         Kind::Backend, "Glue CreateTable: HTTP 500 Internal Server Error: <p>********</p>"},
        {"read-back fails",
         [this] {
             // The first answer leads to a create, and the read after it succeeds without a table.
             // The error must say that the write took place, because a caller seeing only NotFound
             // could assume nothing had changed.
             glue.respond("GetTable", [calls = 0](const fakes::AwsRecordedRequest&) mutable {
                 return ++calls == 1 ? refused("EntityNotFoundException", "none") : ok(Json::object());
             });
             glue.answer("CreateTable", ok(Json::object()));
         },
         reg, Kind::NotFound,
         "table c.sales.orders was written, but reading it back failed: Glue returned no table for c.sales.orders"},
    };
    // All cases share one fake, so answers scripted earlier stay in force until replaced; each
    // script has to set those its own operation depends on.
    for (const Case& c : cases) {
        c.script();
        const auto glue_catalog = catalog();
        try {
            c.call(*glue_catalog);
            ADD_FAILURE() << c.label << ": no error";
        } catch (const LakehouseCatalogError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.label;
            EXPECT_EQ(e.message(), c.message) << c.label;
        }
    }

    const size_t before = glue.requests().size();
    // Both entries start from a valid spec, and the expected message selects which field is
    // cleared below. Rewording a message here can therefore change which field is tested.
    for (const auto& [bad, message] : {std::pair{spec(), "metadata_pointer must be non-empty"},
                                       std::pair{spec(), "database and table must be non-empty"}}) {
        auto s = bad;
        if (std::string(message).starts_with("metadata")) s.metadata_pointer.clear();
        else s.id.table.clear();
        try {
            catalog()->register_table(s);
            ADD_FAILURE() << message;
        } catch (const LakehouseCatalogError& e) {
            EXPECT_EQ(e.message(), message);
        }
    }
    // The count is unchanged, so both specs were refused before even the existence check was sent.
    EXPECT_EQ(glue.requests().size(), before);
}

TEST_F(GlueRegistration, PublishCommandsReachGlueAndNameBadSettings) {
    script_get_table(refused("EntityNotFoundException", "none"));
    glue.answer("CreateTable", ok(Json::object()));
    // The command takes the settings as JSON text inside the request and accepts the alias
    // aws_glue for the kind.
    const Json request = {{"request",
                           {{"catalog_kind", "aws_glue"}, {"catalog_config_json", cfg().dump()},
                            {"spec", spec().to_json()}}}};
    // The pointer is that of the stored table, not of the spec, so the command's answer comes from
    // the read after the create.
    EXPECT_EQ(rt.ok("publish_to_lakehouse", request)["metadata_pointer"], "s3://m");

    Json bad = request;
    Json no_secret = cfg();
    no_secret.erase("secret_access_key");
    bad["request"]["catalog_config_json"] = no_secret.dump();
    EXPECT_EQ(rt.error("publish_to_lakehouse", bad),
              "lakehouse_catalog/invalid_spec: Glue config JSON parse: missing field `secret_access_key`");
    // The endpoint is set to null so that the unknown region is refused. The message has the same
    // invalid_spec prefix as a missing member, since both are faults in the settings.
    bad["request"]["catalog_config_json"] = cfg({{"endpoint", nullptr}, {"region", "mars-1"}}).dump();
    EXPECT_EQ(rt.error("publish_to_lakehouse", bad), "lakehouse_catalog/invalid_spec: invalid AWS region: mars-1");
}

}  // namespace
}  // namespace varnoth::testing
