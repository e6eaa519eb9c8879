// The Unity catalog client against a loopback Unity that checks the bearer token: the exact
// request bodies, create-or-update, percent-encoded names, status-to-kind mapping, a time-out,
// and the reading of answers.
#include "fakes/unity_fake.hpp"
#include "lakehouse_catalogs/unity_catalog.hpp"

#include <gtest/gtest.h>

namespace varnoth::testing {
namespace {

using lakehouse::LakehouseCatalogError;
using lakehouse::LakehouseTableId;
using lakehouse::LakehouseTableSpec;
using lakehouse_catalogs::UnityCatalogConfig;
using lakehouse_catalogs::UnityLakehouseCatalog;
using Kind = lakehouse::LakehouseCatalogErrorKind;

// The leak checks below search for `dapi`, the token's first letters, so that even a cut-off piece
// of it is found. A new token must keep that start, and scripted bodies must not contain it for
// another reason.
const std::string kUnityToken = "dapi-unity-token";

// The spec holds traps for the request body: parameters out of key order, a `metadata_location`
// that disagrees with the metadata pointer, and a second column that leaves `nullable` out. The
// table name is spliced in raw, so it must need no JSON escaping.
LakehouseTableSpec unity_spec(const std::string& table = "orders") {
    return LakehouseTableSpec::from_json(Json::parse(R"({
        "id": {"catalog": "main", "database": "sales", "table": ")" + table + R"("},
        "format": "delta", "storage_uri": "s3://b/orders", "metadata_pointer": "s3://b/orders/_delta_log/00.json",
        "columns": [{"name": "id", "data_type": "Int64", "nullable": false},
                    {"name": "note", "data_type": "varchar", "comment": "free text"}],
        "parameters": {"z": "1", "metadata_location": "ignored", "a": "2"}})"));
}

// The two slashes added to the base must be dropped by the client; otherwise the request targets
// compared below would not begin with a single `/api`.
std::unique_ptr<UnityLakehouseCatalog> unity_client(const std::string& base, const std::string& token,
                                              std::optional<std::uint64_t> timeout = std::nullopt) {
    return UnityLakehouseCatalog::from_config({base + "//", token, timeout});
}

// Runs the call and hands back the catalog error it throws, so a test can look at both kind and
// message. An exception of another type passes through and fails the test. If nothing is thrown,
// the failure is recorded and a stand-by error is returned, so the caller's checks still have an
// object to read.
template <class F>
LakehouseCatalogError failure(F&& f) {
    try {
        f();
    } catch (const LakehouseCatalogError& e) {
        return e;
    }
    ADD_FAILURE() << "no catalog error";
    return LakehouseCatalogError(Kind::Backend, "none");
}

TEST(UnityCatalog, RegisterCreatesThenUpdatesWithTheSameBody) {
    fakes::UnityFake unity(kUnityToken);
    auto catalog = unity_client(unity.base_url(), kUnityToken);
    auto created = catalog->register_table(unity_spec());
    EXPECT_EQ(created.format, lakehouse::LakehouseTableFormat::Delta);
    EXPECT_EQ(created.metadata_pointer, "s3://b/orders/_delta_log/00.json");
    EXPECT_EQ(created.version_token, "1");
    ASSERT_EQ(created.columns.size(), 2u);
    EXPECT_FALSE(created.columns[0].nullable);
    EXPECT_EQ(created.columns[1].comment, "free text");

    auto updated = catalog->register_table(unity_spec());
    EXPECT_EQ(updated.version_token, "2");
    // Registering is a lookup followed by a write. The first call gives GET and POST, the second
    // GET and PATCH, which makes four requests; `seen[2]` is the second lookup.
    const auto seen = unity.requests();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].method + " " + seen[0].target, "GET /api/2.1/unity-catalog/tables/main.sales.orders");
    EXPECT_EQ(seen[1].method + " " + seen[1].target, "POST /api/2.1/unity-catalog/tables");
    EXPECT_EQ(seen[3].method + " " + seen[3].target, "PATCH /api/2.1/unity-catalog/tables/main.sales.orders");
    EXPECT_EQ(seen[1].body, seen[3].body);
    EXPECT_EQ(seen[0].authorization, "Bearer " + kUnityToken);
    // The body is compared as text, so key order counts. `type_json` is JSON held inside a string,
    // a missing comment is sent as "", and the properties come out sorted by key, with the
    // metadata pointer replacing the "ignored" value from the spec.
    EXPECT_EQ(seen[1].body,
              R"({"name":"orders","catalog_name":"main","schema_name":"sales","table_type":"EXTERNAL",)"
              R"("data_source_format":"DELTA","storage_location":"s3://b/orders","columns":[)"
              R"({"name":"id","type_text":"Int64","type_name":"LONG",)"
              R"("type_json":"{\"name\":\"id\",\"type\":\"Int64\",\"nullable\":false,\"metadata\":{}}",)"
              R"("position":0,"nullable":false,"comment":""},)"
              R"({"name":"note","type_text":"varchar","type_name":"STRING",)"
              R"("type_json":"{\"name\":\"note\",\"type\":\"varchar\",\"nullable\":true,\"metadata\":{}}",)"
              R"("position":1,"nullable":true,"comment":"free text"}],)"
              R"("properties":{"a":"2","metadata_location":"s3://b/orders/_delta_log/00.json","z":"1"}})");

    auto read = catalog->get_table(unity_spec().id);
    EXPECT_EQ(read.storage_uri, "s3://b/orders");
    catalog->delete_table(unity_spec().id);
    EXPECT_FALSE(unity.has_table("main.sales.orders"));
    // The two calls report a missing table differently: `get_table` gives the full table name,
    // while `delete_table` passes on the body of the service's answer.
    EXPECT_EQ(failure([&] { catalog->get_table(unity_spec().id); }).message(), "main.sales.orders");
    auto missing = failure([&] { catalog->delete_table(unity_spec().id); });
    EXPECT_EQ(missing.kind(), Kind::NotFound);
    EXPECT_EQ(missing.message(), R"({"error_code":"TABLE_DOES_NOT_EXIST"})");
}

TEST(UnityCatalog, WrongTokenIsAuthAndNothingIsWritten) {
    fakes::UnityFake unity(kUnityToken);
    auto e = failure([&] { unity_client(unity.base_url(), "other")->register_table(unity_spec()); });
    EXPECT_EQ(e.kind(), Kind::Auth);
    // The refused lookup is the single request. An auth error there must not be taken for "no such
    // table", which would send a POST.
    EXPECT_EQ(unity.requests().size(), 1u);
    EXPECT_EQ(std::string(e.what()).find("other"), std::string::npos);
}

TEST(UnityCatalog, StatusesMapToKinds) {
    fakes::UnityFake unity(kUnityToken);
    auto catalog = unity_client(unity.base_url(), kUnityToken);
    // The answers are used in order, the first by the lookup. A 404 there leads to a POST and a
    // 200 to a PATCH, so the second answer goes to the write. Rows with one answer fail at the
    // lookup itself. A 404 thus means "create it" on the lookup but NotFound on the POST, and a
    // 201 is no success for a GET.
    struct Case {
        std::vector<fakes::UnityFake::Scripted> answers;
        Kind kind;
        std::string message;
    } cases[] = {
        {{{404, ""}, {400, "bad column"}}, Kind::InvalidSpec, "bad column"},
        {{{404, ""}, {409, "exists"}}, Kind::Conflict, "exists"},
        {{{404, ""}, {404, "no schema"}}, Kind::NotFound, "no schema"},
        {{{404, ""}, {500, "boom"}}, Kind::Backend, "Unity POST returned 500 Internal Server Error: boom"},
        {{{200, "{}"}, {204, ""}}, Kind::Backend, "Unity PATCH body: "},
        {{{403, "denied"}}, Kind::Auth, "denied"},
        {{{201, "{}"}}, Kind::Backend, "Unity GET returned 201 Created: {}"},
        {{{404, ""}, {599, "odd"}}, Kind::Backend, "Unity POST returned 599 <unknown status code>: odd"},
        {{{200, "not json"}}, Kind::Backend, "Unity GET body: "},
    };
    for (const auto& c : cases) {
        // Each row scripts as many answers as its call uses up, so nothing is left over for the
        // next row.
        unity.script(c.answers);
        auto e = failure([&] { catalog->register_table(unity_spec()); });
        EXPECT_EQ(e.kind(), c.kind) << c.message;
        // Compared as a prefix, because the rows ending in `body: ` are followed by the JSON
        // parser's own text.
        EXPECT_EQ(e.message().rfind(c.message, 0), 0u) << e.message();
    }
}

// A peer that echoes the request's credentials in its answer (a gateway's "invalid token …", a
// body quoting the headers it got): every error text built from an answer comes without the token.
// A refusal may be as large as the client takes (64 MB): the error quotes its start, and a token
// the cut would split is already out of it.
TEST(UnityCatalog, AnAnswerIsQuotedByItsStartAndWithoutTheToken) {
    fakes::UnityFake unity(kUnityToken);
    auto catalog = unity_client(unity.base_url(), kUnityToken);
    // The first body repeats the token twice in a short text. The second is 60 MiB in all: 1990
    // letters, then the 16 characters of the token at offsets 1990 to 2005, then filler (2006 is
    // 1990 + 16). What is shown must run past offset 1990 into the mask, which proves that the
    // token was replaced before the text was cut. Cutting first could leave half a token that no
    // longer matches a search for the whole.
    const struct {
        std::string body;
        std::string shown;  // what the message keeps of it
    } refusals[] = {
        {"got Authorization: Bearer " + kUnityToken + " (" + kUnityToken + ")", "got Authorization"},
        {std::string(1990, 'a') + kUnityToken + std::string((60u << 20) - 2006, 'z'), std::string(1990, 'a') + "**"},
    };
    for (const auto& refusal : refusals) {
        const std::string& body = refusal.body;
        // One row for each way an answer's body gets into an error: refused at the lookup, or at
        // the POST after a 404. The bodies are the same, so the kind depends on the status and on
        // the step it came from.
        struct Case {
            std::vector<fakes::UnityFake::Scripted> answers;
            Kind kind;
        } cases[] = {
            {{{401, body}}, Kind::Auth},
            {{{404, ""}, {403, body}}, Kind::Auth},
            {{{404, ""}, {400, body}}, Kind::InvalidSpec},
            {{{404, ""}, {404, body}}, Kind::NotFound},
            {{{404, ""}, {409, body}}, Kind::Conflict},
            {{{500, body}}, Kind::Backend},
        };
        for (const auto& c : cases) {
            unity.script(c.answers);
            auto e = failure([&] { catalog->register_table(unity_spec()); });
            EXPECT_EQ(e.kind(), c.kind) << e.message().substr(0, 100);
            // The printed message is cut as well, so that a failing check does not write 60 MiB to
            // the log.
            EXPECT_EQ(e.message().find("dapi"), std::string::npos) << e.message().substr(0, 3000);
            EXPECT_NE(e.message().find(refusal.shown), std::string::npos) << e.message().substr(0, 3000);
            // The bound holds for both bodies and shows that the huge one is quoted by its start,
            // not in full.
            EXPECT_LT(e.message().size(), 4096u);
        }
        // `delete_table` sends a request of its own and is not covered by the rows above, so it is
        // checked separately.
        unity.script({{401, body}});
        auto gone = failure([&] { catalog->delete_table(unity_spec().id); });
        EXPECT_EQ(gone.message().find("dapi"), std::string::npos) << gone.message().substr(0, 3000);
        EXPECT_LT(gone.message().size(), 4096u);
    }
}

TEST(UnityCatalog, RefusalsBeforeAnyRequestAndATimeOut) {
    fakes::UnityFake unity(kUnityToken);
    // Blanks alone count as empty for the URL and, below, for the token. Both are refused while
    // the client is being built, before there is anything to send.
    EXPECT_EQ(failure([&] { UnityLakehouseCatalog::from_config({"   ", kUnityToken, {}}); }).message(),
              "workspace_url must be non-empty");
    EXPECT_EQ(failure([&] { UnityLakehouseCatalog::from_config({unity.base_url(), " ", {}}); }).message(),
              "pat must be non-empty");
    // The timeout of 1 second matters for the late answer further down; the refusals in between do
    // not reach the network.
    auto catalog = unity_client(unity.base_url(), kUnityToken, 1);
    LakehouseTableSpec no_catalog = unity_spec();
    // Registering needs a catalog name. Reading does not: the percent-encoding test below calls
    // `get_table` with an empty one and still gets a request out.
    no_catalog.id.catalog = "";
    EXPECT_EQ(failure([&] { catalog->register_table(no_catalog); }).kind(), Kind::InvalidSpec);
    LakehouseTableSpec no_pointer = unity_spec();
    no_pointer.metadata_pointer = "";
    EXPECT_EQ(failure([&] { catalog->register_table(no_pointer); }).message(), "metadata_pointer must be non-empty");
    // This has to come before the scripted answer, while the fake should still have seen nothing.
    EXPECT_TRUE(unity.requests().empty());

    // The answer itself is a good 200; it fails because it comes later than the client is willing
    // to wait.
    unity.script({{200, "{}", 2500}});
    auto slow = failure([&] { catalog->get_table(unity_spec().id); });
    EXPECT_EQ(slow.kind(), Kind::Backend);
    // `Unity GET: ` marks a request that got no answer, as opposed to `Unity GET returned`, which
    // is followed by a status.
    EXPECT_EQ(slow.message().rfind("Unity GET: ", 0), 0u) << slow.message();

    // Nothing is expected to listen on this loopback port, so the connection fails. `what()` is
    // searched instead of compared from its start.
    auto unreachable = failure([&] { unity_client("http://127.0.0.1:9", kUnityToken)->get_table(unity_spec().id); });
    EXPECT_NE(std::string(unreachable.what()).find("Unity GET: "), std::string::npos);
}

TEST(UnityCatalog, NamesArePercentEncodedPieceByPiece) {
    fakes::UnityFake unity(kUnityToken);
    auto catalog = unity_client(unity.base_url(), kUnityToken);
    // The empty catalog is left out together with its dot. The other pieces are encoded one by one
    // and then joined: the blank becomes `%20`, the slash `%2F` and the two bytes of é `%C3%A9`,
    // while `~`, `-` and `_` stay. Encoding the slash keeps a name from adding a path segment. The
    // call throws because the fake has no such table.
    EXPECT_THROW(catalog->get_table({"", "s a", "t/\xC3\xA9~x-y_z"}), LakehouseCatalogError);
    EXPECT_EQ(unity.requests().at(0).target, "/api/2.1/unity-catalog/tables/s%20a.t%2F%C3%A9~x-y_z");
}

TEST(UnityCatalog, TypesAndAnswersAreReadAsTheServiceWritesThem) {
    // The pairs fix the mapping as it stands, including results one would not guess: `interval`
    // and `point`, which contain `int`, map to LONG, `Float64` to FLOAT but `real` to DOUBLE, and
    // `Date32` to STRING although `date` is DATE. `numeric(9,2)` shows that a precision does not
    // get in the way.
    struct Case {
        const char* type;
        const char* unity;
    } types[] = {{"Int64", "LONG"}, {"bigint", "LONG"}, {"interval", "LONG"}, {"point", "LONG"},
                 {"Float64", "FLOAT"}, {"real", "DOUBLE"}, {"date", "DATE"}, {"Date32", "STRING"},
                 {"varchar", "STRING"}, {"datetime", "TIMESTAMP"}, {"blob", "BINARY"}, {"numeric(9,2)", "DECIMAL"}};
    for (const auto& t : types) EXPECT_EQ(lakehouse_catalogs::map_type_to_unity(t.type), t.unity) << t.type;

    const LakehouseTableId id{"c", "d", "t"};
    // Odd values in the answer are skipped, not refused. The property `n` is a number and is
    // dropped, and the column whose name is 7 is left out, so two of three columns remain.
    auto ref = lakehouse_catalogs::unity_value_to_ref(id, Json::parse(R"({"data_source_format":"delta",
        "updated_at":5,"etag":"e1","properties":{"n":1,"metadata_location":"m"},
        "columns":[{"name":"a"},{"name":7},{"name":"b","type_text":"","nullable":false,"comment":""}]})"));
    EXPECT_EQ(ref.format, lakehouse::LakehouseTableFormat::Delta);
    EXPECT_EQ(ref.version_token, std::nullopt) << "a numeric updated_at hides the etag";
    EXPECT_EQ(ref.parameters, (std::map<std::string, std::string>{{"metadata_location", "m"}}));
    EXPECT_EQ(ref.metadata_pointer, "m");
    ASSERT_EQ(ref.columns.size(), 2u);
    // A missing `type_text` reads as "string", but one that is present and empty stays empty. An
    // empty comment, in contrast, is read as no comment.
    EXPECT_EQ(ref.columns[0].data_type, "string");
    EXPECT_TRUE(ref.columns[0].nullable);
    EXPECT_EQ(ref.columns[1].data_type, "");
    EXPECT_EQ(ref.columns[1].comment, std::nullopt);
    // A format the client does not model, here CSV, is read as Parquet. With no `updated_at` in
    // the answer, the etag becomes the version token.
    auto csv = lakehouse_catalogs::unity_value_to_ref(id, Json::parse(R"({"data_source_format":"CSV","etag":"e"})"));
    EXPECT_EQ(csv.format, lakehouse::LakehouseTableFormat::Parquet);
    EXPECT_EQ(csv.version_token, "e");

    EXPECT_THROW(UnityCatalogConfig::from_json_text(R"({"workspace_url":"https://x"})"), InvalidInput);
    // A repeated key is an error; a parser that let the last one win would quietly use "q" as the
    // token.
    EXPECT_THROW(UnityCatalogConfig::from_json_text(R"({"workspace_url":"a","pat":"p","pat":"q"})"), InvalidInput);
    EXPECT_EQ(UnityCatalogConfig::from_json_text(R"({"workspace_url":"a","pat":"p","timeout_seconds":5})")
                  .timeout_seconds,
              5u);
}

}  // namespace
}  // namespace varnoth::testing
