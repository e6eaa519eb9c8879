// Google credentials: the application-default order over temporary home folders and variables,
// and each grant against the loopback token endpoint and metadata server.
#include "bigquery_fixture.hpp"

#include "common/http_client.hpp"
#include "query_engine/google/google_auth.hpp"

namespace varnoth::testing {
namespace {

// With `complete` false the refresh_token field is left out altogether, not written empty, and the
// first argument is ignored.
std::string authorized_user_file(const std::string& refresh_token, bool complete = true) {
    nlohmann::json doc = {{"type", "authorized_user"}, {"client_id", "cid"}, {"client_secret", "csecret"}};
    if (complete) doc["refresh_token"] = refresh_token;
    return doc.dump();
}

// Adds a folder of credential files to the BigQuery fixture and makes the fake accept what the
// usable ones hold. The two user logins differ only in their refresh token, so the token that
// reaches the fake tells which file was read.
class GoogleAuthTest : public BigQueryTest {
protected:
    // The inherited fake and the folder are both constructed before this body runs, so it can use
    // them. The key in sa.json carries the fake's own token URI, which sends its grant there too.
    GoogleAuthTest() {
        fake.trust_authorized_user("cid", "csecret", "rt-env");
        fake.trust_authorized_user("cid", "csecret", "rt-home");
        fake.enable_metadata_server();
        folder.write("user.json", authorized_user_file("rt-env"));
        folder.write("sa.json", key());
        folder.write("broken.json", "{not json");
        folder.write("external.json", R"({"type":"external_account","audience":"x"})");
        // This is the path below HOME where gcloud keeps its application-default login. "home",
        // "incomplete" and "garbled" therefore each serve as a HOME value, differing in what this
        // one file holds.
        folder.write("home/.config/gcloud/application_default_credentials.json", authorized_user_file("rt-home"));
        folder.write("incomplete/.config/gcloud/application_default_credentials.json",
                     authorized_user_file("", false));
        folder.write("garbled/.config/gcloud/application_default_credentials.json", "][");
        // The folder must exist without a credentials file, so that the case tests a missing file
        // and not a missing home.
        std::filesystem::create_directories(folder.path() / "empty");
    }

    // Only joins names and creates nothing, so path("nope.json") gives a file that does not exist.
    std::string path(const std::string& name) const { return (folder.path() / name).string(); }

    // Which credential answered: "refresh:<token>", "jwt-bearer", "metadata", or "error:<message>".
    std::string resolve(std::map<std::string, std::string> vars) {
        vars.emplace("GCE_METADATA_HOST", fake.host());
        auto e = endpoints(vars);
        std::unique_ptr<google::TokenSource> source;
        // Only the choice and reading of credentials is turned into an "error:" result. A failure
        // in fetch() below escapes and fails the test, so it cannot pass for a credentials error.
        try {
            source = google::application_default_source(e.env, std::string(google::kBigQueryScope), e.auth);
        } catch (const std::exception& ex) {
            return std::string("error:") + ex.what();
        }
        // The source does not say what kind it is, so a token is fetched and the fake's record of
        // the latest grant is read afterwards.
        google::AccessToken token = source->fetch({}, std::nullopt);
        EXPECT_TRUE(token.value.starts_with("fake-access-token-"));
        auto grant = fake.token_grants().back();
        if (grant == "refresh_token") {
            // Both user files share client id and secret, which leaves the refresh token in the
            // form as the only difference. A body without "rt-env" is reported as "rt-home".
            auto body = fake.requests_to("token").back().body;
            return body.find("rt-env") != std::string::npos ? "refresh:rt-env" : "refresh:rt-home";
        }
        if (grant == "urn:ietf:params:oauth:grant-type:jwt-bearer") return "jwt-bearer";
        return grant;
    }

    // Each test gets a new fixture object, so the files are written afresh and removed after every
    // test.
    TempFolder folder;
};

// The order is the variable's file, then the file under HOME, then the metadata server. A file
// named by the variable must work: a broken or missing one is an error even when HOME holds a good
// login. An unparsable file under HOME is passed over for the metadata server, yet one that parses
// but lacks its refresh token is an error.
TEST_F(GoogleAuthTest, ApplicationDefaultOrder) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> vars;
        std::string expected;  // exact, or a prefix for errors
    };
    const std::vector<Case> cases = {
        {"variable's user file wins over home", {{"GOOGLE_APPLICATION_CREDENTIALS", path("user.json")}, {"HOME", path("home")}}, "refresh:rt-env"},
        {"variable's service-account key", {{"GOOGLE_APPLICATION_CREDENTIALS", path("sa.json")}, {"HOME", path("home")}}, "jwt-bearer"},
        {"home's gcloud user file", {{"HOME", path("home")}}, "refresh:rt-home"},
        {"empty home: metadata server", {{"HOME", path("empty")}}, "metadata"},
        {"no home, no variable: metadata server", {}, "metadata"},
        {"garbled home file: metadata server", {{"HOME", path("garbled")}}, "metadata"},
        {"empty variable counts as unset", {{"GOOGLE_APPLICATION_CREDENTIALS", ""}, {"HOME", path("home")}}, "refresh:rt-home"},
        {"variable naming a broken file", {{"GOOGLE_APPLICATION_CREDENTIALS", path("broken.json")}, {"HOME", path("home")}}, "error:Bad service account key: "},
        {"variable naming another credential type", {{"GOOGLE_APPLICATION_CREDENTIALS", path("external.json")}}, "error:Bad service account key: missing field `client_email`"},
        {"variable naming a missing file", {{"GOOGLE_APPLICATION_CREDENTIALS", path("nope.json")}, {"HOME", path("home")}}, "error:GOOGLE_APPLICATION_CREDENTIALS names "},
        {"user file without refresh token", {{"HOME", path("incomplete")}}, "error:authorized_user credentials in "},
    };
    for (const auto& c : cases) {
        std::string got = resolve(c.vars);
        // Error texts may go on with a temporary path or parser details that vary, so only their
        // start is compared.
        if (c.expected.starts_with("error:"))
            EXPECT_TRUE(got.starts_with(c.expected)) << c.name << ": " << got;
        else
            EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST_F(GoogleAuthTest, MetadataRequestAsksForTheScopeWithItsHeader) {
    EXPECT_EQ(resolve({}), "metadata");
    // requests_to("token") also returns metadata requests, so the first path segment is checked to
    // show that this one did not go to the OAuth endpoint. Google's metadata server demands the
    // flavor header.
    auto request = fake.requests_to("token").back();
    EXPECT_EQ(request.path.front(), "computeMetadata");
    EXPECT_EQ(request.metadata_flavor, "Google");
    EXPECT_EQ(request.query.at("scopes"), google::kBigQueryScope);
}

TEST_F(GoogleAuthTest, MetadataHostOutsideLoopbackIsNeverContacted) {
    // Uses endpoints() directly because the source is built without complaint and the refusal
    // comes only from fetch(), which resolve() would not turn into a result.
    auto e = endpoints({{"GCE_METADATA_HOST", "metadata.example.com"}});
    auto source = google::application_default_source(e.env, std::string(google::kBigQueryScope), e.auth);
    std::string error = error_of([&] { source->fetch({}, std::nullopt); });
    EXPECT_NE(error.find("metadata server metadata.example.com could not be reached"), std::string::npos) << error;
    EXPECT_NE(error.find("plain HTTP"), std::string::npos) << error;
}

TEST_F(GoogleAuthTest, SilentTokenEndpointTimesOut) {
    fakes::FakeHttpServer silent;
    silent.server().Post("/token", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        res.set_content("{}", "application/json");
    });
    silent.start();
    // The client waits 300 ms while the handler sleeps for 2 seconds, so the time-out comes long
    // before the `{}` answer could cause a different error.
    google::AuthEndpoints auth{silent.base_url() + "/token", "", std::chrono::milliseconds(300)};
    auto source = google::authorized_user_source({"cid", "csecret", "rt-env"}, auth);
    EXPECT_NE(error_of([&] { source->fetch({}, std::nullopt); }).find("timed out"), std::string::npos);
}

TEST_F(GoogleAuthTest, SwollenOrOddTokenAnswersAreRefused) {
    struct Case {
        std::string label;
        std::string body;
        std::string expected;  // empty: the token is taken
    };
    // 70000 bytes is past the 65536 allowed for a token but far below the 1 MiB allowed for the
    // whole answer, so this case can only meet the token limit.
    const std::string big_token(70000, 'a');
    // Lifetimes run from 0 to 3162240000 seconds, which is 36600 days, and 0 itself is accepted.
    // The 2 MiB token must be stopped by the answer limit of 1048576 bytes. The last value is
    // 2^64-1, which would turn into -1 if read as signed, so the error has to repeat its digits
    // unchanged.
    const std::vector<Case> cases = {
        {"an hour", R"({"access_token":"t","expires_in":3600})", ""},
        {"already expired", R"({"access_token":"t","expires_in":0})", ""},
        {"token past 64 KiB", R"({"access_token":")" + big_token + R"(","expires_in":3600})",
         "token endpoint 127.0.0.1 answered an access_token of 70000 bytes, past the 65536 a token may hold"},
        {"answer past 1 MiB", R"({"access_token":")" + std::string(2u << 20, 'a') + R"("})", "1048576 bytes"},
        {"expires_in of -2^63", R"({"access_token":"t","expires_in":-9223372036854775808})",
         "token endpoint 127.0.0.1 answered an expires_in of -9223372036854775808, outside 0 to 3162240000 seconds"},
        {"expires_in past a century", R"({"access_token":"t","expires_in":18446744073709551615})",
         "answered an expires_in of 18446744073709551615"},
    };
    for (const auto& c : cases) {
        // Each case has its own server, declared inside the loop body, so the handler's reference
        // to `c` does not outlast the iteration.
        fakes::FakeHttpServer endpoint;
        endpoint.server().Post("/token", [&](const httplib::Request&, httplib::Response& res) {
            res.set_content(c.body, "application/json");
        });
        endpoint.start();
        google::AuthEndpoints auth{endpoint.base_url() + "/token", "", std::chrono::seconds(10)};
        auto source = google::authorized_user_source({"cid", "csecret", "rt-env"}, auth);
        // Accepted answers must leave the loop body here, since error_of() records a failure when
        // nothing is thrown.
        if (c.expected.empty()) {
            EXPECT_EQ(source->fetch({}, std::nullopt).value, "t") << c.label;
            continue;
        }
        const std::string error = error_of([&] { source->fetch({}, std::nullopt); });
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.label << ": " << error;
    }
}

TEST_F(GoogleAuthTest, RefusedGrantsSayWhy) {
    TempFolder other;
    // Same e-mail, another key: the signature does not verify.
    auto impostor = fakes::make_test_service_account(other.path(), test_account().client_email);
    google::AuthEndpoints auth{fake.token_uri(), "", std::chrono::seconds(5)};
    auto signed_by_impostor = google::service_account_source(
        google::ServiceAccountKey::parse(impostor.key_json(fake.token_uri())), std::string(google::kBigQueryScope), auth);
    // The whole text is compared: the host without its port, the HTTP status, then the error code
    // and description from the answer.
    EXPECT_EQ(error_of([&] { signed_by_impostor->fetch({}, std::nullopt); }),
              "token endpoint 127.0.0.1 answered HTTP 400: invalid_grant: Invalid JWT Signature.");

    // This grant is signed with the trusted key, so the signature passes and the scope is what
    // gets refused.
    auto wrong_scope = google::service_account_source(google::ServiceAccountKey::parse(key()), "https://example.com/x", auth);
    EXPECT_NE(error_of([&] { wrong_scope->fetch({}, std::nullopt); }).find("Wrong scope"), std::string::npos);

    // The fixture registered only "rt-env" and "rt-home", so the fake does not know this refresh
    // token. The client secret travels in the same form, hence the check that the error leaves it
    // out.
    auto revoked = google::authorized_user_source({"cid", "csecret", "rt-revoked"}, auth);
    std::string error = error_of([&] { revoked->fetch({}, std::nullopt); });
    EXPECT_NE(error.find("Bad refresh token"), std::string::npos) << error;
    EXPECT_EQ(error.find("csecret"), std::string::npos) << "the client secret must not show: " << error;
}

// A token endpoint's refusal may quote the form it got, as sent or decoded: the grant's refresh
// token, client secret or signed assertion stay out of the error, and a long one is cut.
TEST_F(GoogleAuthTest, ARefusedGrantQuotingItsFormShowsNoneOfItsSecrets) {
    fakes::FakeHttpServer endpoint;
    std::vector<std::string> sent;  // the form values the endpoint got, decoded
    endpoint.server().Post("/token", [&](const httplib::Request& req, httplib::Response& res) {
        // The raw body holds the values percent-encoded and the loop below adds them decoded, so
        // the refusal quotes each secret in both spellings.
        std::string description = "got " + req.body;
        for (const char* name : {"refresh_token", "client_secret", "assertion"}) {
            // A user grant carries the refresh token and client secret, a service-account grant
            // the assertion. One handler serves both by skipping what the form lacks.
            if (!req.has_param(name)) continue;
            sent.push_back(req.get_param_value(name));
            description += std::string(" ") + name + " " + sent.back();
        }
        // Half a MiB of dots keeps the answer under the 1 MiB limit, so it is read and not refused
        // for its size, yet makes it far longer than the 4096 bytes the error must stay below.
        description += std::string(1u << 19, '.');
        res.status = 400;
        res.set_content(nlohmann::json{{"error", "invalid_grant"}, {"error_description", description}}.dump(),
                        "application/json");
    });
    endpoint.start();
    google::AuthEndpoints auth{endpoint.base_url() + "/token", "", std::chrono::seconds(10)};
    // The slashes, plus and equals sign change when encoded, for example "/" to "%2F", so hiding
    // only one spelling of this token would leave the other in the error.
    auto user = google::authorized_user_source({"cid", "csecret-of-the-client", "1//refresh/token+with=marks"}, auth);
    auto account = google::service_account_source(google::ServiceAccountKey::parse(key()),
                                                  std::string(google::kBigQueryScope), auth);
    for (auto* source : {user.get(), account.get()}) {
        // Cleared for each source, so that every error is checked against the secrets of its own
        // grant.
        sent.clear();
        const std::string error = error_of([&] { source->fetch({}, std::nullopt); });
        // Without any recorded value the loop below would pass having checked nothing.
        ASSERT_FALSE(sent.empty());
        // The quoted form must still begin the description: the secrets are taken out, but the
        // reason for the refusal stays readable.
        EXPECT_NE(error.find("answered HTTP 400: invalid_grant: got grant_type="), std::string::npos) << error;
        EXPECT_LT(error.size(), 4096u);
        for (const std::string& value : sent) {
            EXPECT_EQ(error.find(value), std::string::npos) << error.substr(0, 400);
            EXPECT_EQ(error.find(http::percent_encode(value)), std::string::npos) << error.substr(0, 400);
        }
    }
}

// A refusal quoting the key's account leaves no part of it, however the cut falls.
TEST_F(GoogleAuthTest, ARefusedGrantQuotingTheKeysAccountShowsNoPartOfIt) {
    const std::string& email = test_account().client_email;
    fakes::FakeHttpServer endpoint;
    // "invalid_grant: " takes 15 bytes and the dashes 1975, so the address starts after 1990
    // bytes. The address has to be hidden before the text is cut: after a cut at 2000 only ten of
    // its bytes remain, and a search for the whole address would miss them.
    endpoint.server().Post("/token", [&](const httplib::Request&, httplib::Response& res) {
        // "invalid_grant: " and the description are cut at 2,000 bytes, 10 into the address.
        const std::string description = std::string(2000 - 15 - 10, '-') + email + " is not known";
        res.status = 400;
        res.set_content(nlohmann::json{{"error", "invalid_grant"}, {"error_description", description}}.dump(),
                        "application/json");
    });
    endpoint.start();
    google::AuthEndpoints auth{endpoint.base_url() + "/token", "", std::chrono::seconds(10)};
    auto account = google::service_account_source(google::ServiceAccountKey::parse(key()),
                                                  std::string(google::kBigQueryScope), auth);
    const std::string error = error_of([&] { account->fetch({}, std::nullopt); });
    // This phrase shows that the description really was cut; otherwise the next check would say
    // nothing about the cut.
    EXPECT_NE(error.find("bytes in all"), std::string::npos) << error;
    // Looks for the first ten bytes, just what a cut made too early would leave. A search for the
    // full address would pass even then.
    EXPECT_EQ(error.find(email.substr(0, 10)), std::string::npos) << error;
}

TEST(ServiceAccountKeyTest, ParseErrorsNameTheFault) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // The three texts cover JSON that is not an object, a field that is absent and a field of the
    // wrong type. Each has a single thing wrong, so the expected message is unambiguous.
    const std::vector<Case> cases = {
        {"[1]", "Bad service account key: expected a JSON object"},
        {R"({"private_key":"k","token_uri":"t"})", "Bad service account key: missing field `client_email`"},
        {R"({"client_email":"e","private_key":5,"token_uri":"t"})", "Bad service account key: field `private_key` is not a string"},
    };
    for (const auto& c : cases) {
        // Catching Error by hand also pins the type: any other exception escapes and fails the
        // test, whereas the fixture's error_of() would accept any std::exception.
        try {
            google::ServiceAccountKey::parse(c.text);
            ADD_FAILURE() << c.text;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), c.expected);
        }
    }
    // The parser's text would quote the key it choked on.
    try {
        // The \x01 needs an ordinary literal, since raw strings keep escapes as plain text. A bare
        // control byte is not allowed inside a JSON string, so parsing stops just after "MIIE",
        // with key text already read.
        google::ServiceAccountKey::parse(R"({"private_key":"-----BEGIN SECRET-----\nMIIE)" "\x01" R"("})");
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()).find("MIIE"), std::string::npos) << e.what();
        EXPECT_TRUE(std::string(e.what()).starts_with("Bad service account key: not valid JSON")) << e.what();
    }
}

TEST(ServiceAccountKeyTest, UnreadablePrivateKeyFailsWhenTheSourceIsBuilt) {
    // parse() checks only that the fields are strings, so "nope" gets through. The key itself is
    // read when the source is built, and the error comes there, before any token is asked for.
    auto key = google::ServiceAccountKey::parse(R"({"client_email":"e","private_key":"nope","token_uri":"t"})");
    EXPECT_THROW(google::service_account_source(key, "s", {}), Error);
}

}  // namespace
}  // namespace varnoth::testing
