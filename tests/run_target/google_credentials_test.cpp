// Google credential resolution for Dataproc targets, access tokens from both grants against a
// token endpoint that checks them, and batch ids.
#include "common/error.hpp"
#include "compute_fixture.hpp"
#include "fakes/dataproc_fake.hpp"
#include "run_target/google_credentials.hpp"

#include <nlohmann/json.hpp>

#include <functional>

namespace varnoth::testing {
namespace {

using run_target::DataprocTargetConfig;

// Calls credential lookup, token fetching and batch id minting directly, without the dispatcher.
// The fixture sends token requests to DataprocFake, which is told beforehand which service account
// and which refresh token to accept. Tests hand over credential text through with_key, or leave
// the key blank so that the environment variable or the file under the fixture's home is used.
// error_of turns a thrown exception into its message and gives a fixed marker when nothing is
// thrown, so a call that wrongly succeeds fails the comparison.
std::string error_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

class GoogleCredentialsTest : public ComputeTest {
protected:
    // The members below are built before this body runs, so the fake has its address and the
    // account its key by now. The token address goes into roots before use_roots() is called.
    GoogleCredentialsTest() {
        roots.token_uri = fake.token_uri();
        use_roots();
        fake.trust_service_account(account);
        fake.trust_authorized_user("client-1", "client-secret", "refresh-1");
    }
    std::filesystem::path adc_path() const {
        return home.path() / ".config" / "gcloud" / "application_default_credentials.json";
    }
    DataprocTargetConfig with_key(const std::string& key) const {
        DataprocTargetConfig c;
        c.service_account_key_json = key;
        return c;
    }
    fakes::DataprocFake fake;
    // Must stay above account, whose initialiser uses this directory's path.
    TempDir keys_dir;
    fakes::TestServiceAccount account = fakes::make_test_service_account(keys_dir.path());
};

TEST_F(GoogleCredentialsTest, ResolutionOrderTargetKeyThenVariableThenHomeFile) {
    // The contents are not JSON on purpose: lookup hands the text back without parsing it.
    write_file(adc_path(), "adc-document");
    EXPECT_EQ(run_target::resolve_gcp_credential_json(with_key(" {\"k\":1} ")), " {\"k\":1} ");  // untrimmed
    // A key of spaces counts as no key, so the search moves on to the home file.
    EXPECT_EQ(run_target::resolve_gcp_credential_json(with_key("   ")), "adc-document");

    const auto named = home.path() / "named key.json";
    write_file(named, "named-document");
    // Spaces around the path are trimmed, but the one inside "named key.json" has to survive. The
    // home file still exists here, so this also shows that the variable comes first.
    env.set("GOOGLE_APPLICATION_CREDENTIALS", "  " + named.string() + "  ");
    EXPECT_EQ(run_target::resolve_gcp_credential_json(with_key("")), "named-document");

    // A variable naming a missing file fails; the home file is not tried.
    const auto missing = home.path() / "missing.json";
    env.set("GOOGLE_APPLICATION_CREDENTIALS", missing.string());
    // rfind with position 0 can match only at the start, so this is a starts-with test. The
    // system's reason after the last colon is left open.
    EXPECT_EQ(error_of([&] { run_target::resolve_gcp_credential_json(with_key("")); }).rfind(
                  "Dataproc: failed to read GOOGLE_APPLICATION_CREDENTIALS at " + missing.string() + ": ", 0),
              0u);

    // Both remaining sources are taken away, so the message has to name the home path that was
    // tried.
    env.set("GOOGLE_APPLICATION_CREDENTIALS", std::nullopt);
    std::filesystem::remove(adc_path());
    std::string no_adc = error_of([&] { run_target::resolve_gcp_credential_json(with_key("")); });
    EXPECT_EQ(no_adc.rfind("Dataproc: no service_account_key_json configured and no ADC file at " + adc_path().string() +
                               ": ", 0),
              0u)
        << no_adc;
    EXPECT_NE(no_adc.find("Run `gcloud auth application-default login`"), std::string::npos);

    // An empty HOME and an unset one must end in the same message.
    for (std::optional<std::string> home_value : {std::optional<std::string>(""), std::optional<std::string>()}) {
        env.set("HOME", home_value);
        EXPECT_EQ(error_of([&] { run_target::resolve_gcp_credential_json(with_key("")); }).rfind(
                      "Dataproc: no service_account_key_json configured, GOOGLE_APPLICATION_CREDENTIALS not set, and "
                      "could not resolve a home directory",
                      0),
                  0u);
    }
}

TEST_F(GoogleCredentialsTest, BothGrantsAtTheConfiguredEndpointOneRequestPerCall) {
    // The key names another token endpoint; the assertion still goes to the configured one.
    DataprocTargetConfig sa = with_key(account.key_json("http://127.0.0.1:9/elsewhere"));
    EXPECT_EQ(run_target::gcp_access_token(sa).rfind("dataproc-token-", 0), 0u);
    // The same credentials again: the list below holds one grant for each of the three calls, so
    // no token is reused between them.
    run_target::gcp_access_token(sa);
    DataprocTargetConfig user = with_key(
        R"({"type":"authorized_user","client_id":"client-1","client_secret":"client-secret","refresh_token":"refresh-1"})");
    run_target::gcp_access_token(user);
    EXPECT_EQ(fake.token_grants(), (std::vector<std::string>{"urn:ietf:params:oauth:grant-type:jwt-bearer",
                                                             "urn:ietf:params:oauth:grant-type:jwt-bearer",
                                                             "refresh_token"}));
    EXPECT_TRUE(fake.refusals().empty()) << fake.refusals().front();

    // Well-formed and with a known client id, so it passes the local checks and is turned down by
    // the endpoint. The message therefore starts with the acquiring step, not with "invalid".
    DataprocTargetConfig stranger = with_key(
        R"({"type":"authorized_user","client_id":"client-1","client_secret":"wrong","refresh_token":"refresh-1"})");
    EXPECT_EQ(error_of([&] { run_target::gcp_access_token(stranger); }).rfind("acquire GCP access token failed: ", 0), 0u);
}

TEST_F(GoogleCredentialsTest, DocumentsRefusedBeforeAnyRequest) {
    // Each document must fail on its own content. A missing type is read as a service account, and
    // so is a type that is not text, which is why those rows expect the service-account message.
    const struct {
        const char* label;
        std::string document;
        std::string message_start;
    } cases[] = {
        {"other type", R"({"type":"external_account"})",
         "GCP credential type `external_account` is not supported. Provide a service-account JSON"},
        {"no type, no key members", R"({"client_email":"a@b"})", "invalid service-account JSON: "},
        {"type a number", R"({"type":5})", "invalid service-account JSON: "},
        {"array", R"([1,2])", "invalid service-account JSON: "},
        {"user without refresh token", R"({"type":"authorized_user","client_id":"c","client_secret":"s"})",
         "invalid authorized-user JSON: missing field `refresh_token`"},
        {"not JSON", R"({"private_key": MIIEsecretmaterial)", "invalid GCP credential JSON: "},
    };
    for (const auto& c : cases) {
        std::string message = error_of([&] { run_target::gcp_access_token(with_key(c.document)); });
        EXPECT_EQ(message.rfind(c.message_start, 0), 0u) << c.label << ": " << message;
        // JSON parsers tend to quote the text they stopped at. The last document breaks off right
        // at its key material, so a parser message passed on unchanged could show it.
        EXPECT_EQ(message.find("MIIE"), std::string::npos) << c.label << ": " << message;
    }
    // None of the six documents got as far as the token endpoint.
    EXPECT_EQ(fake.request_count(), 0);
}

TEST_F(GoogleCredentialsTest, BatchIdsCleanThePrefix) {
    const std::string tail = "-1797551999999-qqqqqq";  // 4242 % 256 % 26 == 16: "q"
    // Letters are lowered, "_" becomes "-", and spaces, "!" and non-ASCII bytes are dropped, so
    // "Nightly_ETL version2" gives "nightly-etlversion2". A prefix with nothing left becomes
    // "zolan", and 50 letters are cut to 40 before the tail is added.
    const struct {
        std::string prefix;
        std::string id;
    } cases[] = {
        {"Nightly_ETL version2", "nightly-etlversion2" + tail},
        {"", "zolan" + tail},
        {"  !!", "zolan" + tail},
        {std::string(50, 'a'), std::string(40, 'a') + tail},
        {"\xc3\xa9t\xc3\xa9-job", "t-job" + tail},
    };
    for (const auto& c : cases) EXPECT_EQ(run_target::mint_batch_id(c.prefix), c.id) << c.prefix;
}

}  // namespace
}  // namespace varnoth::testing
