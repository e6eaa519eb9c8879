// AWS, Google ADC and connector-level cloud discovery over temporary HOME folders. Every fixture
// carries secret values containing "hush"; no report may contain that text.
#include "identity/aws_credentials.hpp"
#include "identity/cloud_credentials.hpp"
#include "identity/gcloud_adc.hpp"
#include "identity/host_files.hpp"
#include "fake_home.hpp"
#include "signin/scoped_env.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace varnoth {
namespace {

using testing::FakeHome;
using testing::VarMap;
using testing::var_lookup;

constexpr int64_t kNow = 1893456000;  // 2030-01-01T00:00:00Z

const char* kCredentials =
    "# comment\n"
    "[default]\n"
    "aws_access_key_id = AKIADEFAULT1\n"
    "aws_secret_access_key = hush-default\n"
    "\n"
    "[dev]\r\n"
    "aws_access_key_id=AKIADEV22\r\n"
    "aws_secret_access_key=hush-dev\r\n"
    "aws_session_token=hush-token\r\n"
    "[broken]\n"
    "aws_access_key_id = AKIABROKEN\n"
    "aws_secret_access_key =   \n";

void expect_no_secret(const Json& report) {
    EXPECT_EQ(report.dump().find("hush"), std::string::npos) << report.dump();
}

// ---------------------------------------------------------------- AWS

aws_credentials::Env aws_env(const FakeHome& home, VarMap vars, bool with_home = true) {
    auto env = aws_credentials::Env::system();
    env.var = var_lookup(std::move(vars));
    auto dir = home.path() / ".aws";
    env.aws_dir = [dir, with_home]() -> std::optional<std::filesystem::path> {
        if (!with_home) return std::nullopt;
        return dir;
    };
    env.now_unix = [] { return kNow; };
    // Listing order decides between cache files; sorted keeps the fixture deterministic.
    env.list_dir = [](const std::filesystem::path& p) {
        auto entries = host::list_dir(p);
        std::sort(entries.begin(), entries.end());
        return entries;
    };
    return env;
}

struct AwsCase {
    const char* name;
    VarMap vars;
    std::map<std::string, std::string> files;  // relative to HOME
    const char* expected;                      // the whole report
};

TEST(AwsDiscovery, ReportsTable) {
    const std::string sso_valid = R"J({"startUrl":"https://corp.example/start","region":"eu-west-1",
        "expiresAt":"2030-01-01T01:00:00Z","accessToken":"hush-sso"})J";
    const std::string sso_expired = R"J({"startUrl":"https://old.example","expiresAt":"2029-12-31T23:59:59Z",
        "accessToken":"hush-old"})J";
    const std::vector<AwsCase> cases = {
        {"env keys", {{"AWS_ACCESS_KEY_ID", " AKIAENV0 "}, {"AWS_SECRET_ACCESS_KEY", "hush-env"}}, {},
         R"J({"available":true,"source":"environment_variable","principal_hint":"AKIA…","credential_kind":"static_keys","valid":true})J"},
        {"env keys with session",
         {{"AWS_ACCESS_KEY_ID", "AKIAENV0"}, {"AWS_SECRET_ACCESS_KEY", "hush-env"}, {"AWS_SESSION_TOKEN", "hush-t"}},
         {},
         R"J({"available":true,"source":"environment_variable","principal_hint":"AKIA…","credential_kind":"static_keys_with_session","valid":true})J"},
        {"env key without secret beats a valid file",
         {{"AWS_ACCESS_KEY_ID", "abc"}, {"AWS_SECRET_ACCESS_KEY", "  "}}, {{".aws/credentials", kCredentials}},
         R"J({"available":false,"source":"environment_variable","principal_hint":"(short key)","credential_kind":"static_keys","valid":false,"error":"$AWS_ACCESS_KEY_ID is set but $AWS_SECRET_ACCESS_KEY is missing"})J"},
        {"blank key id falls through to the default profile", {{"AWS_ACCESS_KEY_ID", "   "}, {"AWS_PROFILE", " "}},
         {{".aws/credentials", kCredentials}},
         R"J({"available":true,"source":"shared_profile","profile":"default","path":"HOME/.aws/credentials","principal_hint":"default (AKIA…)","credential_kind":"shared_profile","valid":true})J"},
        {"named profile with CRLF lines", {{"AWS_PROFILE", "dev"}}, {{".aws/credentials", kCredentials}},
         R"J({"available":true,"source":"shared_profile","profile":"dev","path":"HOME/.aws/credentials","principal_hint":"dev (AKIA…)","credential_kind":"shared_profile","valid":true})J"},
        {"missing profile does not fall back to the SSO cache", {{"AWS_PROFILE", "prod"}},
         {{".aws/credentials", kCredentials}, {".aws/sso/cache/a.json", sso_valid}},
         R"J({"available":false,"source":"shared_profile","profile":"prod","path":"HOME/.aws/credentials","valid":false,"error":"profile `prod` not found in credentials file"})J"},
        {"profile without its secret", {{"AWS_PROFILE", "broken"}}, {{".aws/credentials", kCredentials}},
         R"J({"available":false,"source":"shared_profile","profile":"broken","path":"HOME/.aws/credentials","valid":false,"error":"profile is missing aws_access_key_id or aws_secret_access_key"})J"},
        {"malformed file", {}, {{".aws/credentials", "[default\nkey = hush\n"}},
         R"J({"available":false,"source":"shared_profile","profile":"default","path":"HOME/.aws/credentials","valid":false,"error":"AWS credentials file is malformed INI: line 1: section header is missing its closing ']'"})J"},
        {"credentials path is a directory", {}, {{".aws/credentials/x", ""}},
         R"J({"available":false,"source":"shared_profile","profile":"default","path":"HOME/.aws/credentials","valid":false,"error":"failed to read AWS credentials file: Is a directory (os error 21)"})J"},
        {"configured file missing: no default file, SSO next", {{"AWS_SHARED_CREDENTIALS_FILE", "HOME/nowhere"}},
         {{".aws/credentials", kCredentials}, {".aws/sso/cache/b.json", sso_valid}},
         R"J({"available":true,"source":"sso_cache","path":"HOME/.aws/sso/cache/b.json","principal_hint":"https://corp.example/start","credential_kind":"sso_session","valid":true})J"},
        {"expired and unusable cache files are passed over", {},
         {{".aws/sso/cache/a.json", sso_expired},
          {".aws/sso/cache/b.json", "[1,2]"},
          {".aws/sso/cache/c.txt", sso_valid},
          {".aws/sso/cache/d.json", R"J({"expiresAt":"2030-01-01T05:00:00+01:00"})J"},
          {".aws/sso/cache/e.ext_json", R"J({"region":"us-east-2","expiresAt":"2030-01-02"})J"},
          {".aws/sso/cache/f.json", sso_valid}},
         R"J({"available":true,"source":"sso_cache","path":"HOME/.aws/sso/cache/e.ext_json","principal_hint":"us-east-2","credential_kind":"sso_session","valid":true})J"},
        {"cache entry expiring exactly now", {}, {{".aws/sso/cache/a.json", R"J({"expiresAt":"2030-01-01T00:00:00.999Z"})J"}},
         R"J({"available":false,"valid":false,"error":"no AWS credentials found — set AWS_ACCESS_KEY_ID / run `aws configure` / run `aws sso login`"})J"},
        {"sso without start url or region", {}, {{".aws/sso/cache/a.json", R"J({"expiresAt":"2031-01-01"})J"}},
         R"J({"available":true,"source":"sso_cache","path":"HOME/.aws/sso/cache/a.json","principal_hint":"aws sso session","credential_kind":"sso_session","valid":true})J"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHome home;
        for (const auto& [rel, body] : c.files) home.write(rel, body);
        VarMap vars = c.vars;
        for (auto& [k, v] : vars)
            if (v.rfind("HOME/", 0) == 0) v = (home.path() / v.substr(5)).string();
        const Json report = aws_credentials::detect_aws_with_env(aws_env(home, vars)).to_json();
        std::string expected = c.expected;
        for (size_t at; (at = expected.find("HOME/")) != std::string::npos;)
            expected.replace(at, 5, home.path().string() + "/");
        EXPECT_EQ(report.dump(), Json::parse(expected).dump());
        expect_no_secret(report);
    }
}

TEST(AwsDiscovery, NoHomeAndNoVariables) {
    FakeHome home;
    const Json report = aws_credentials::detect_aws_with_env(aws_env(home, {}, false)).to_json();
    EXPECT_EQ(report.dump(),
              R"J({"available":false,"valid":false,"error":"no AWS credentials found — set AWS_ACCESS_KEY_ID / run `aws configure` / run `aws sso login`"})J");
}

TEST(AwsDiscovery, MaskShowsAtMostFourBytesAndNeverSplitsACharacter) {
    EXPECT_EQ(aws_credentials::mask_access_key("abc"), "(short key)");
    EXPECT_EQ(aws_credentials::mask_access_key("abcd"), "abcd…");
    EXPECT_EQ(aws_credentials::mask_access_key("AKIAXXXXSECRETISH"), "AKIA…");
    EXPECT_EQ(aws_credentials::mask_access_key("abc\xC3\xA9zz"), "abc…");      // é spans bytes 4-5
    EXPECT_EQ(aws_credentials::mask_access_key("ab\xC3\xA9zz"), "ab\xC3\xA9…");  // é ends at byte 4
}

TEST(AwsDiscovery, ExpiresAtForms) {
    const std::vector<std::pair<std::string, std::optional<int64_t>>> cases = {
        {"2030-01-01T00:00:00Z", kNow},
        {"2030-01-01T00:00:00.123456Z", kNow},
        {"2030-01-01T00:00:00+00:00", kNow},
        {"2030-01-01T00:00:00+0000", kNow},
        {" 2030-01-01 ", kNow},
        {"2030-01-01T02", kNow + 7200},
        {"2030-01-01T00:00:00+01:00", std::nullopt},
        {"2030-01-01T00:00:00-05:00", std::nullopt},
        {"1969-12-31T23:59:59Z", -1},
        {"2030-01", std::nullopt},
        {"2030-xx-01", std::nullopt},
        {"99999999999999999-01-01", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(aws_credentials::parse_expires_at(text), expected) << text;
}

// ---------------------------------------------------------------- Google ADC

gcloud_adc::Env adc_env(const FakeHome& home, VarMap vars, bool with_home = true) {
    auto env = gcloud_adc::Env::system();
    env.var = var_lookup(std::move(vars));
    auto path = home.path() / ".config/gcloud/application_default_credentials.json";
    env.default_path = [path, with_home]() -> std::optional<std::filesystem::path> {
        if (!with_home) return std::nullopt;
        return path;
    };
    return env;
}

struct AdcCase {
    const char* name;
    VarMap vars;
    std::map<std::string, std::string> files;
    const char* expected;
};

TEST(GoogleAdcDiscovery, ReportsTable) {
    const std::string adc = ".config/gcloud/application_default_credentials.json";
    const std::string user = R"J({"type":"authorized_user","account":"ana@example.com","client_id":"cid",
        "client_secret":"hush-cs","refresh_token":"hush-rt"})J";
    const std::vector<AdcCase> cases = {
        {"gcloud user credentials at the default path", {}, {{adc, user}},
         R"J({"available":true,"source":"gcloud_default_path","path":"HOME/.config/gcloud/application_default_credentials.json","principal_hint":"ana@example.com","credential_kind":"authorized_user","valid_json":true})J"},
        {"user credentials without account", {},
         {{adc, R"J({"type":"authorized_user","client_id":"123.apps","refresh_token":"hush"})J"}},
         R"J({"available":true,"source":"gcloud_default_path","path":"HOME/.config/gcloud/application_default_credentials.json","principal_hint":"client_id=123.apps","credential_kind":"authorized_user","valid_json":true})J"},
        {"service account named by the variable", {{"GOOGLE_APPLICATION_CREDENTIALS", " HOME/sa.json "}},
         {{"sa.json", R"J({"type":"service_account","client_email":"sa@p.iam.gserviceaccount.com","private_key":"hush-pk"})J"},
          {adc, user}},
         R"J({"available":true,"source":"environment_variable","path":"HOME/sa.json","principal_hint":"sa@p.iam.gserviceaccount.com","credential_kind":"service_account","valid_json":true})J"},
        {"external account inside CLOUDSDK_CONFIG", {{"GOOGLE_APPLICATION_CREDENTIALS", "  "}, {"CLOUDSDK_CONFIG", "HOME/sdk"}},
         {{"sdk/application_default_credentials.json", R"J({"type":"external_account","audience":"//iam/pool"})J"}},
         R"J({"available":true,"source":"cloud_sdk_config","path":"HOME/sdk/application_default_credentials.json","principal_hint":"//iam/pool","credential_kind":"external_account","valid_json":true})J"},
        {"impersonation", {},
         {{adc, R"J({"type":"impersonated_service_account","service_account_impersonation_url":"https://iamcredentials.googleapis.com/v1/projects/-/serviceAccounts/bot@p.iam.gserviceaccount.com:generateAccessToken","source_credentials":{"refresh_token":"hush"}})J"}},
         R"J({"available":true,"source":"gcloud_default_path","path":"HOME/.config/gcloud/application_default_credentials.json","principal_hint":"bot@p.iam.gserviceaccount.com","credential_kind":"impersonated_service_account","valid_json":true})J"},
        {"impersonation url without the segment", {},
         {{adc, R"J({"type":"impersonated_service_account","service_account_impersonation_url":"https://x/y"})J"}},
         R"J({"available":true,"source":"gcloud_default_path","path":"HOME/.config/gcloud/application_default_credentials.json","credential_kind":"impersonated_service_account","valid_json":true})J"},
        {"no type", {}, {{adc, R"J({"private_key":"hush"})J"}},
         R"J({"available":true,"source":"gcloud_default_path","path":"HOME/.config/gcloud/application_default_credentials.json","credential_kind":"unknown","valid_json":true})J"},
        {"type in other case is unknown", {}, {{adc, R"J({"type":"Service_Account","client_email":"x"})J"}},
         R"J({"available":true,"source":"gcloud_default_path","path":"HOME/.config/gcloud/application_default_credentials.json","credential_kind":"unknown","valid_json":true})J"},
        {"a JSON array", {}, {{adc, "[1]"}},
         R"J({"available":false,"source":"gcloud_default_path","path":"HOME/.config/gcloud/application_default_credentials.json","valid_json":false,"error":"ADC file exists but failed to parse as JSON"})J"},
        {"variable names a directory, no fallback", {{"GOOGLE_APPLICATION_CREDENTIALS", "HOME/dir"}},
         {{"dir/x", ""}, {adc, user}},
         R"J({"available":false,"source":"environment_variable","path":"HOME/dir","valid_json":false,"error":"$GOOGLE_APPLICATION_CREDENTIALS points at HOME/dir, but the file does not exist"})J"},
        {"CLOUDSDK_CONFIG without the file", {{"CLOUDSDK_CONFIG", "HOME/sdk"}}, {},
         R"J({"available":false,"source":"cloud_sdk_config","path":"HOME/sdk/application_default_credentials.json","valid_json":false,"error":"$CLOUDSDK_CONFIG resolves to HOME/sdk/application_default_credentials.json, but the file does not exist — run `gcloud auth application-default login`"})J"},
        {"nothing at the default path", {}, {},
         R"J({"available":false,"source":"gcloud_default_path","path":"HOME/.config/gcloud/application_default_credentials.json","valid_json":false,"error":"no ADC file at HOME/.config/gcloud/application_default_credentials.json — run `gcloud auth application-default login` to create one"})J"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHome home;
        for (const auto& [rel, body] : c.files) home.write(rel, body);
        VarMap vars = c.vars;
        for (auto& [k, v] : vars)
            if (auto at = v.find("HOME/"); at != std::string::npos) v.replace(at, 5, home.path().string() + "/");
        const Json report = gcloud_adc::detect_adc_with_env(adc_env(home, vars)).to_json();
        std::string expected = c.expected;
        for (size_t at; (at = expected.find("HOME/")) != std::string::npos;)
            expected.replace(at, 5, home.path().string() + "/");
        EXPECT_EQ(report.dump(), Json::parse(expected).dump());
        expect_no_secret(report);
    }
}

TEST(GoogleAdcDiscovery, NoHomeAndNoVariables) {
    FakeHome home;
    EXPECT_EQ(gcloud_adc::detect_adc_with_env(adc_env(home, {}, false)).to_json().dump(),
              R"J({"available":false,"valid_json":false,"error":"could not resolve a home directory; set GOOGLE_APPLICATION_CREDENTIALS to a JSON path"})J");
}

TEST(GoogleAdcDiscovery, ImpersonationEmail) {
    using gcloud_adc::extract_impersonation_email;
    EXPECT_EQ(extract_impersonation_email("https://h/v1/projects/-/serviceAccounts/a@b.com:generateAccessToken"), "a@b.com");
    EXPECT_EQ(extract_impersonation_email("x/serviceAccounts/a@b.com/serviceAccounts/c@d.com"), "a@b.com");
    EXPECT_EQ(extract_impersonation_email("x/serviceAccounts/:m"), std::nullopt);
    EXPECT_EQ(extract_impersonation_email("https://h/v1/a@b.com"), std::nullopt);
}

// ---------------------------------------------------------------- connector detection and collection

cloud_credentials::Env cloud_env(const FakeHome& home, VarMap vars) {
    auto env = cloud_credentials::Env::system();
    env.var = var_lookup(std::move(vars));
    auto dir = home.path();
    env.home = [dir]() -> std::optional<std::filesystem::path> { return dir; };
    return env;
}

struct DetectCase {
    const char* name;
    std::string connector;
    VarMap vars;
    std::vector<std::string> files;
    const char* expected;
};

TEST(CloudDetection, SnapshotTable) {
    const std::string aws = ".aws/credentials", cfg = ".aws/config",
                      adc = ".config/gcloud/application_default_credentials.json";
    const VarMap all = {{"AWS_REGION", "eu-west-1"}, {"AWS_PROFILE", "dev"}, {"AWS_ACCESS_KEY_ID", "AKIAhushhush"},
                        {"AWS_SECRET_ACCESS_KEY", "hush"}, {"GOOGLE_CLOUD_PROJECT", "proj"}};
    const std::vector<DetectCase> cases = {
        {"BigQuery sees only Google findings", "BigQuery", all, {aws, adc},
         R"J({"provider":"gcp","detected":true,"sourceHints":["Detected GCP project from env","Found gcloud ADC credentials"],"publicConfig":{"credentials_path":"HOME/.config/gcloud/application_default_credentials.json","project_id":"proj"}})J"},
        {"redshift sees only AWS findings", "redshift", all, {aws, cfg, adc},
         R"J({"provider":"aws","detected":true,"sourceHints":["Detected AWS region from env","Detected AWS profile from env","Detected AWS credentials from env","Found AWS credentials file at HOME/.aws/credentials"],"publicConfig":{"aws_profile":"dev","config_path":"HOME/.aws/config","credentials_path":"HOME/.aws/credentials","region":"eu-west-1"}})J"},
        {"generic connector: both, Google path wins", "postgres", {}, {aws, adc},
         R"J({"provider":"generic","detected":true,"sourceHints":["Found AWS credentials file at HOME/.aws/credentials","Found gcloud ADC credentials"],"publicConfig":{"credentials_path":"HOME/.config/gcloud/application_default_credentials.json"}})J"},
        {"both markers: gcp provider, both parts", "gcp_s3", {{"AWS_DEFAULT_REGION", "us-east-1"}}, {},
         R"J({"provider":"gcp","detected":true,"sourceHints":["Detected AWS region from env"],"publicConfig":{"region":"us-east-1"}})J"},
        {"blank AWS_REGION hides AWS_DEFAULT_REGION", "s3", {{"AWS_REGION", " "}, {"AWS_DEFAULT_REGION", "us-east-1"}}, {},
         R"J({"provider":"aws","detected":false,"sourceHints":[],"publicConfig":{}})J"},
        {"config file alone is not a finding", "lakehouse_aws", {}, {cfg},
         R"J({"provider":"aws","detected":false,"sourceHints":[],"publicConfig":{"config_path":"HOME/.aws/config"}})J"},
        {"missing GOOGLE_APPLICATION_CREDENTIALS file: no default either", "lakehouse_gcp",
         {{"GOOGLE_APPLICATION_CREDENTIALS", "HOME/missing.json"}}, {adc},
         R"J({"provider":"gcp","detected":false,"sourceHints":[],"publicConfig":{}})J"},
        {"existing GOOGLE_APPLICATION_CREDENTIALS file", "gcp", {{"GOOGLE_APPLICATION_CREDENTIALS", "HOME/sa.json"}},
         {"sa.json"},
         R"J({"provider":"gcp","detected":true,"sourceHints":["Detected GOOGLE_APPLICATION_CREDENTIALS file"],"publicConfig":{"credentials_path":"HOME/sa.json"}})J"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHome home;
        for (const auto& rel : c.files) home.write(rel, "{\"secret\":\"hush\"}");
        VarMap vars = c.vars;
        for (auto& [k, v] : vars)
            if (auto at = v.find("HOME/"); at != std::string::npos) v.replace(at, 5, home.path().string() + "/");
        const Json snap = cloud_credentials::detect_cloud_credentials(c.connector, cloud_env(home, vars)).to_json();
        std::string expected = c.expected;
        for (size_t at; (at = expected.find("HOME/")) != std::string::npos;)
            expected.replace(at, 5, home.path().string() + "/");
        EXPECT_EQ(snap.dump(), Json::parse(expected).dump());
        expect_no_secret(snap);
    }
}

TEST(CloudCollection, FamilyOfConnectorIds) {
    using cloud_credentials::CloudFamily;
    using cloud_credentials::credential_family;
    EXPECT_EQ(credential_family("bigquery"), CloudFamily::google);
    EXPECT_EQ(credential_family("LAKEHOUSE_GCP"), CloudFamily::google);
    EXPECT_EQ(credential_family("lakehouse_aws"), CloudFamily::aws);
    EXPECT_EQ(credential_family("Redshift"), CloudFamily::aws);
    EXPECT_EQ(credential_family("postgres"), std::nullopt);
    EXPECT_EQ(credential_family(""), std::nullopt);
    EXPECT_EQ(credential_family("gcp_s3"), std::nullopt);
}

TEST(CloudCollection, AwsSecretSets) {
    using cloud_credentials::CloudFamily;
    const std::string file =
        "aws_access_key_id = BEFORE-HEADER\n"
        "[ default ]\naws_access_key_id = SPACED-HEADER\n"
        "[prod]\naws_access_key_id = PROD\n"
        "[default]\r\n"
        "aws_access_key_id=AKIAFIRST\r\n"
        "aws_access_key_id   =   AKIAFILE\r\n"
        "aws_secret_access_key = file-secret\r\n"
        "aws_session_token = not-read\r\n";
    struct Case {
        const char* name;
        VarMap vars;
        cloud_credentials::SecretSet expected;
    };
    const std::vector<Case> cases = {
        {"environment keys", {{"AWS_ACCESS_KEY_ID", " AKIAENV "}, {"AWS_SECRET_ACCESS_KEY", "env-secret"}},
         {{"access_key_id", "AKIAENV"}, {"secret_access_key", "env-secret"}}},
        {"a lone session token stops the file scan", {{"AWS_SESSION_TOKEN", "tok"}}, {{"session_token", "tok"}}},
        {"default section of the file; the profile variable plays no part", {{"AWS_PROFILE", "prod"}},
         {{"access_key_id", "AKIAFILE"}, {"secret_access_key", "file-secret"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHome home;
        home.write(".aws/credentials", file);
        home.write(".config/gcloud/application_default_credentials.json", "{}");
        EXPECT_EQ(cloud_credentials::collect_cloud_secrets(CloudFamily::aws, cloud_env(home, c.vars)), c.expected);
    }
}

TEST(CloudCollection, GoogleSecretSets) {
    using cloud_credentials::CloudFamily;
    FakeHome home;
    const std::string adc_text = "{\n  \"type\": \"authorized_user\", \"refresh_token\": \"rt\"\n}\n";
    const std::string sa_text = R"J({"type":"service_account","private_key":"pk"})J";
    home.write(".config/gcloud/application_default_credentials.json", adc_text);
    const auto sa = home.write("sa.json", sa_text);
    home.write(".aws/credentials", "[default]\naws_access_key_id=A\naws_secret_access_key=B\n");

    auto collect = [&](VarMap vars) { return cloud_credentials::collect_cloud_secrets(CloudFamily::google, cloud_env(home, vars)); };
    EXPECT_EQ(collect({{"GOOGLE_APPLICATION_CREDENTIALS", sa.string()}, {"AWS_ACCESS_KEY_ID", "X"}}),
              (cloud_credentials::SecretSet{{"credentials_json", sa_text}}));
    // Unlike the detection, an unusable variable falls back to the default file.
    EXPECT_EQ(collect({{"GOOGLE_APPLICATION_CREDENTIALS", (home.path() / "missing.json").string()}}),
              (cloud_credentials::SecretSet{{"credentials_json", adc_text}}));
    EXPECT_EQ(cloud_credentials::secret_set_json({{"secret_access_key", "b"}, {"access_key_id", "a\"q"}}),
              R"J({"access_key_id":"a\"q","secret_access_key":"b"})J");
}

// ---------------------------------------------------------------- the real machine's HOME

// The three discoveries find the vendors' files under HOME as given; an unset or empty HOME
// means no home-based source at all (a relative "" would look in the working directory).
TEST(HostHome, EveryDiscoveryReadsHomeAlike) {
    const std::optional<std::string> cases[] = {std::string("/home/ada"), std::string("/home/ada/"), std::string(""),
                                                std::nullopt};
    for (const auto& home : cases) {
        testing::ScopedEnv env;
        env.set("HOME", home);
        const bool usable = home && !home->empty();
        const std::filesystem::path base(usable ? *home : "");
        auto expect = [&](const std::optional<std::filesystem::path>& found, const std::filesystem::path& wanted) {
            if (usable) {
                EXPECT_EQ(found, wanted) << *home;
            } else {
                EXPECT_FALSE(found) << home.value_or("(unset)");
            }
        };
        expect(aws_credentials::Env::system().aws_dir(), base / ".aws");
        expect(gcloud_adc::Env::system().default_path(),
               base / ".config" / "gcloud" / "application_default_credentials.json");
        expect(cloud_credentials::Env::system().home(), base);
    }
}

}  // namespace
}  // namespace varnoth
