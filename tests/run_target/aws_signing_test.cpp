// AWS credentials from the environment, the shared credentials file and run-target settings; the
// two signed header sets; and signed requests to the run target's EMR Serverless endpoint.
#include "common/crypto.hpp"
#include "common/error.hpp"
#include "compute_fixture.hpp"
#include "fakes/aws_service_fake.hpp"
#include "run_target/aws_signing.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::testing {
namespace {

using run_target::AwsSigningCredentials;

// Turns the loader's InvalidInput into its message so tests can compare text. A successful load
// gives "(loaded)", which then shows in the mismatch; an exception of another type escapes and
// fails the test.
std::string load_error() {
    try {
        run_target::load_aws_credentials();
    } catch (const InvalidInput& e) {
        return e.what();
    }
    return "(loaded)";
}

class AwsCredentialsTest : public ComputeTest {
protected:
    // The default location under the test's private HOME. The base constructor unsets
    // AWS_SHARED_CREDENTIALS_FILE, so lookups come here unless a test sets that variable.
    std::filesystem::path credentials_file() const { return home.path() / ".aws" / "credentials"; }
};

// The id and secret come as a pair from one source, so a blank secret must not leave the
// environment's id joined to the file's secret.
TEST_F(AwsCredentialsTest, EnvironmentPairWinsOnlyWhenBothKeysAreNotBlank) {
    write_file(credentials_file(), "[default]\naws_access_key_id = FILEKEY\naws_secret_access_key = filesecret\n");
    env.set("AWS_ACCESS_KEY_ID", " ENVKEY ");
    env.set("AWS_SECRET_ACCESS_KEY", "envsecret");
    env.set("AWS_SESSION_TOKEN", "  envtoken ");
    AwsSigningCredentials c = run_target::load_aws_credentials();
    EXPECT_EQ(c.access_key_id, " ENVKEY ");  // used as it stands
    EXPECT_EQ(c.session_token, "envtoken");  // trimmed

    // A blank secret sends the whole lookup to the file; the environment's token goes with it.
    env.set("AWS_SECRET_ACCESS_KEY", "  ");
    c = run_target::load_aws_credentials();
    EXPECT_EQ(c.access_key_id, "FILEKEY");
    EXPECT_EQ(c.secret_access_key, "filesecret");
    // The file section holds no token. One left over from the environment would be sent with keys
    // it was not issued for.
    EXPECT_EQ(c.session_token, std::nullopt);
}

TEST_F(AwsCredentialsTest, SharedFileProfilesAndTheirErrors) {
    const auto other = home.path() / "elsewhere" / "creds";
    write_file(other,
               "[default]\naws_access_key_id = D\naws_secret_access_key = d\n"
               "[ci]\naws_access_key_id =  C  \naws_secret_access_key = c\naws_session_token = t\n"
               "[nokey]\naws_secret_access_key = s\n[nosecret]\naws_access_key_id = K\n");
    // The path is padded on purpose: the lookup has to trim it before opening the file.
    env.set("AWS_SHARED_CREDENTIALS_FILE", "  " + other.string() + " ");
    env.set("AWS_PROFILE", "   ");
    EXPECT_EQ(run_target::load_aws_credentials().access_key_id, "D");  // blank profile: default
    EXPECT_EQ(run_target::load_aws_credentials().session_token, std::nullopt);
    env.set("AWS_PROFILE", "ci");
    AwsSigningCredentials ci = run_target::load_aws_credentials();
    EXPECT_EQ(ci.access_key_id, "C");
    EXPECT_EQ(ci.session_token, "t");

    const struct {
        const char* profile;
        std::string message;
    } cases[] = {
        {"missing", "AWS profile `missing` not found in " + other.string()},
        {"nokey", "profile `nokey` has no aws_access_key_id"},
        {"nosecret", "profile `nosecret` has no aws_secret_access_key"},
    };
    // Each profile stops the lookup at a different point: no such section, a section with a secret
    // but no id, and one with an id but no secret.
    for (const auto& c : cases) {
        env.set("AWS_PROFILE", c.profile);
        EXPECT_EQ(load_error(), c.message) << c.profile;
    }

    write_file(other, "[default\n");
    EXPECT_EQ(load_error().rfind("AWS credentials file is malformed INI: line 1", 0), 0u) << load_error();
    env.set("AWS_SHARED_CREDENTIALS_FILE", (home.path() / "absent").string());
    EXPECT_EQ(load_error().rfind("no AWS credentials in env, and shared credentials file at " +
                                     (home.path() / "absent").string() + " could not be read: ", 0),
              0u)
        << load_error();
}

TEST_F(AwsCredentialsTest, EmptyOrUnsetHomeReadsNoPathRelativeToTheWorkingDirectory) {
    const std::string message =
        "no AWS credentials in env, and could not resolve a home directory to look for ~/.aws/credentials. Set "
        "AWS_ACCESS_KEY_ID/AWS_SECRET_ACCESS_KEY or run `aws configure`.";
    // With no credentials in the environment and no file variable set, the lookup needs a home
    // directory. Joining an empty HOME to ".aws/credentials" would give a relative path and read
    // whatever lies in the working directory, so empty must fail exactly as unset does.
    env.set("HOME", "");
    EXPECT_EQ(load_error(), message);
    env.set("HOME", std::nullopt);
    EXPECT_EQ(load_error(), message);
}

// Unlike load_aws_credentials, this lookup may mix sources: here the id comes from the config
// while the secret and token come from the environment.
TEST_F(AwsCredentialsTest, EffectiveCredentialsTakeEachFieldOnItsOwn) {
    run_target::EmrServerlessTargetConfig config;
    config.access_key_id = "CFGKEY";
    env.set("AWS_SECRET_ACCESS_KEY", " envsecret ");
    env.set("AWS_SESSION_TOKEN", " tok ");
    AwsSigningCredentials c = run_target::effective_credentials(config);
    EXPECT_EQ(c.access_key_id, "CFGKEY");
    EXPECT_EQ(c.secret_access_key, " envsecret ");
    EXPECT_EQ(c.session_token, " tok ");  // unchanged here, unlike the notebook stack

    // The secret is still in the environment, so the error has to name the id. Afterwards the id
    // is set and the secret emptied, which shows that an empty variable counts as not found.
    config.access_key_id.reset();
    // Captures config by reference, so each call sees the fields and variables as they stand at
    // that moment.
    auto error_of = [&] {
        try {
            run_target::effective_credentials(config);
        } catch (const InvalidInput& e) {
            return std::string(e.what());
        }
        return std::string("(resolved)");
    };
    EXPECT_EQ(error_of().rfind("EMR Serverless: no access_key_id configured and AWS_ACCESS_KEY_ID env var not found.", 0), 0u);
    env.set("AWS_ACCESS_KEY_ID", "K");
    env.set("AWS_SECRET_ACCESS_KEY", "");
    EXPECT_EQ(error_of(), "EMR Serverless: no secret_access_key configured and AWS_SECRET_ACCESS_KEY env var not found.");
}

// Cuts the list out of an Authorization value; 14 is the length of "SignedHeaders=". The label
// must be present and its list must end at a comma.
std::string signed_headers_of(const std::string& authorization) {
    auto from = authorization.find("SignedHeaders=") + 14;
    return authorization.substr(from, authorization.find(',', from) - from);
}

TEST(AwsSigning, HeaderSetsWithAndWithoutTokenAndTheLastMillisecondOfADay) {
    AwsSigningCredentials plain{"AK", "SK", std::nullopt};
    AwsSigningCredentials temporary{"AK", "SK", std::string("TOKEN")};
    auto sign = [](const AwsSigningCredentials& c) {
        return run_target::sigv4_sign("GET", "emr-serverless.eu-west-1.amazonaws.com", "/applications", "",
                                      "eu-west-1", "emr-serverless", c, kLastMillisecondOfDay);
    };
    run_target::SignedHeaders a = sign(plain);
    EXPECT_EQ(signed_headers_of(a.authorization), "host;x-amz-content-sha256;x-amz-date");
    // SigV4 wants the signed names in lower case and sorted, which puts the token header last.
    // Leaving it out of the list would send the token unsigned.
    EXPECT_EQ(signed_headers_of(sign(temporary).authorization), "host;x-amz-content-sha256;x-amz-date;x-amz-security-token");
    EXPECT_EQ(a.payload_hash, crypto::sha256_hex(""));
    // The 999 milliseconds are dropped, not rounded. Rounding up would give 20261218T000000Z and
    // move the credential scope below to the next day.
    EXPECT_EQ(a.amz_date, "20261217T235959Z");
    EXPECT_NE(a.authorization.find("Credential=AK/20261217/eu-west-1/emr-serverless/aws4_request"), std::string::npos);

    auto auth = [](const AwsSigningCredentials& c) {
        return run_target::sigv4_auth(c, "eu-west-1", "emr-serverless", "GET", "h", "/x", "", "20261217",
                                      "20261217T235959Z");
    };
    // This second form signs content-type in place of x-amz-content-sha256, and takes the date and
    // timestamp from its caller instead of a millisecond clock.
    EXPECT_EQ(signed_headers_of(auth(plain)), "content-type;host;x-amz-date");
    EXPECT_EQ(signed_headers_of(auth(temporary)), "content-type;host;x-amz-date;x-amz-security-token");
}

// Runs signed requests against a fake that checks signatures with the same keys and region. Both
// sides read clock_ms, the signer through the service roots, so their timestamps agree. The keys
// are declared before the fake because its initializer uses them.
class SignedRequestTest : public ComputeTest {
protected:
    // The session token is left out of the config although the fake expects one, so each test
    // decides whether to send it.
    SignedRequestTest() {
        roots.emr_serverless = fake.root();
        use_roots();
        config.region = "eu-west-1";
        config.access_key_id = keys.access_key_id;
        config.secret_access_key = keys.secret_access_key;
    }
    fakes::AwsTestKeys keys{"AKIDRT", "rt-secret", std::string("rt-session")};
    fakes::AwsServiceFake fake{fakes::AwsServiceFake::Kind::emr_serverless, keys, "eu-west-1", [this] { return clock_ms.load(); }};
    run_target::EmrServerlessTargetConfig config;
};

TEST_F(SignedRequestTest, EveryStatusIsAReplyAndTheFakeAcceptsTheSignature) {
    config.session_token = keys.session_token;
    run_target::ServiceReply created =
        run_target::signed_request(config, "POST", "/applications/app1/jobruns", Json{{"name", "n"}});
    EXPECT_EQ(created.status, 200) << created.body;
    EXPECT_TRUE(fake.refusals().empty());
    auto sent = fake.requests().at(0);
    EXPECT_EQ(sent.body, R"({"name":"n"})");
    EXPECT_EQ(sent.header("content-type"), "application/json");

    // An HTTP error status comes back in the reply with its body intact; callers have to check
    // status themselves, as nothing is thrown.
    run_target::ServiceReply missing = run_target::signed_request(config, "GET", "/applications/app1/nothing", std::nullopt);
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, R"({"message":"Requested resource not found"})");

    config.session_token.reset();  // the fake expects one: its refusal is a reply too
    EXPECT_EQ(run_target::signed_request(config, "GET", "/applications/app1/jobruns/j1", std::nullopt).status, 403);
}

TEST_F(SignedRequestTest, RegionOutsideTheAwsFormIsRefusedBeforeAnyRequest) {
    // The region becomes part of an AWS host name, so a value with a slash, extra labels, capitals
    // or no characters must be stopped before a signed request is sent. The zero count below
    // proves that the check comes first.
    for (const char* region : {"evil.example.com/", "EU-WEST-1", "", "us-east-1.attacker"}) {
        config.region = region;
        EXPECT_THROW(run_target::signed_request(config, "GET", "/applications", std::nullopt), InvalidInput) << region;
    }
    EXPECT_EQ(fake.request_count(), 0);
}

}  // namespace
}  // namespace varnoth::testing
