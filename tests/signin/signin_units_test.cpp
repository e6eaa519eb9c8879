// Broker settings, providers, expiry, timestamps, stored tokens and the error chain.
#include "fakes/rest_fake.hpp"
#include "identity/oidc/browser_opener.hpp"
#include "identity/oidc/error_chain.hpp"
#include "identity/oidc/oidc_config.hpp"
#include "identity/oidc/signin_flow.hpp"
#include "identity/oidc/stored_tokens.hpp"
#include "identity/oidc/timestamps.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sys/stat.h>

namespace varnoth::oidc {
namespace {

using testing::ScopedEnv;

// Each row sets both variables and expects one verdict: a value that is empty or starts with the
// exact text REPLACE_ makes the whole pair count as unconfigured, even when the other value is
// good.
TEST(BrokerSettings, ConfiguredOnlyWithRealValues) {
    struct Case {
        std::optional<std::string> domain, client_id;
        bool configured;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, false},       // shipped defaults begin with REPLACE_
        {"tenant.example.com", "abc", true},
        {"tenant.example.com", "REPLACE_ME", false},
        {"tenant.example.com", "replace_me", true},  // the prefix test is case-sensitive
        {"", "abc", false},                          // would give the issuer "https:///"
        {"tenant.example.com", "", false},
        {"REPLACE_", "abc", false},
    };
    for (const auto& c : cases) {
        // A new ScopedEnv for each row keeps one row's settings from deciding the next.
        ScopedEnv env;
        env.set(kDomainVariable, c.domain);
        env.set(kClientIdVariable, c.client_id);
        EXPECT_EQ(auth0_config().has_value(), c.configured) << c.domain.value_or("<unset>") << " / "
                                                            << c.client_id.value_or("<unset>");
        // The providers share one broker, so their flags must agree with auth0_config() and can't
        // differ from each other.
        for (const auto& entry : list_providers()) EXPECT_EQ(entry["configured"], c.configured);
    }
}

TEST(BrokerSettings, ProviderListAndClientSettings) {
    ScopedEnv env;
    env.set(kDomainVariable, "tenant.example.com");
    env.set(kClientIdVariable, "client-1");
    EXPECT_EQ(list_providers().dump(),
              R"([{"id":"google","display_name":"Google","configured":true},)"
              R"({"id":"microsoft","display_name":"Microsoft","configured":true},)"
              R"({"id":"github","display_name":"GitHub","configured":true}])");
    // The dereference relies on the two variables set above; without them auth0_config() returns
    // nothing.
    auto config = OidcConfig::for_auth0(*auth0_config());
    EXPECT_EQ(config.issuer, "https://tenant.example.com/");
    EXPECT_EQ(config.scopes, (std::vector<std::string>{"openid", "email", "profile", "offline_access"}));
    // A missing openid is put in front. One that is already listed keeps its place, and the
    // comparison is case-sensitive, so "OpenID" doesn't count and both spellings end up in the
    // list.
    EXPECT_EQ(OidcConfig::make("i", "c", {"email"}).scopes, (std::vector<std::string>{"openid", "email"}));
    EXPECT_EQ(OidcConfig::make("i", "c", {"email", "openid"}).scopes, (std::vector<std::string>{"email", "openid"}));
    EXPECT_EQ(OidcConfig::make("i", "c", {"OpenID"}).scopes, (std::vector<std::string>{"openid", "OpenID"}));
}

TEST(Providers, ParseAcceptsAliasesInAnyAsciiCase) {
    EXPECT_EQ(parse_provider("GOOGLE"), ProviderId::Google);
    EXPECT_EQ(parse_provider("Azure"), ProviderId::Microsoft);
    EXPECT_EQ(parse_provider("MSFT"), ProviderId::Microsoft);
    EXPECT_EQ(parse_provider("Gh"), ProviderId::GitHub);
    // Input isn't trimmed, so a leading or trailing space makes a known name unknown.
    for (const char* bad : {"", " google", "google ", "facebook", "göögle"}) EXPECT_FALSE(parse_provider(bad)) << bad;
    // These are the broker's own connection names, which differ from the listed ids for Google and
    // Microsoft, so the two can't be swapped.
    EXPECT_EQ(provider_broker_hint(ProviderId::Google), "google-oauth2");
    EXPECT_EQ(provider_broker_hint(ProviderId::Microsoft), "windowslive");
    EXPECT_EQ(provider_broker_hint(ProviderId::GitHub), "github");
}

TEST(Expiry, DefaultsToAnHour) {
    const TimePoint t0 = now();
    EXPECT_EQ(expiry_from_seconds(std::nullopt, t0), t0 + std::chrono::seconds(3600));
    // Zero is a real lifetime that ends at once; only an absent value means the default.
    EXPECT_EQ(expiry_from_seconds(0, t0), t0);
    EXPECT_EQ(expiry_from_seconds(120, t0), t0 + std::chrono::seconds(120));
    // INT64_MAX seconds can't be expressed in nanoseconds within 64 bits, so the lifetime falls
    // back to the default hour instead of wrapping into the past.
    EXPECT_EQ(expiry_from_seconds(INT64_MAX, t0), t0 + std::chrono::seconds(3600));
}

TEST(Timestamps, WrittenWithTheShortestExactFraction) {
    using std::chrono::nanoseconds;
    // The LL suffixes make the product 64-bit: 1.7e18 nanoseconds fits there but would overflow an
    // int.
    const TimePoint base(nanoseconds(1700000000LL * 1000000000LL));
    EXPECT_EQ(format_rfc3339(base), "2023-11-14T22:13:20+00:00");
    // Fractions grow in groups of three digits, so 120 ms is written .120 and not .12, while a
    // single nanosecond needs all nine digits.
    EXPECT_EQ(format_rfc3339(base + nanoseconds(120000000)), "2023-11-14T22:13:20.120+00:00");
    EXPECT_EQ(format_rfc3339(base + nanoseconds(123456000)), "2023-11-14T22:13:20.123456+00:00");
    EXPECT_EQ(format_rfc3339(base + nanoseconds(1)), "2023-11-14T22:13:20.000000001+00:00");
}

TEST(Timestamps, BothStoredFormsReadTheSame) {
    const TimePoint expected(std::chrono::seconds(1700000000));
    // The form with a space carries no zone and is read as UTC. An offset is subtracted:
    // 00:13:20+02:00 on the 15th is 22:13:20 on the 14th.
    for (const char* text : {"2023-11-14T22:13:20+00:00", "2023-11-14T22:13:20Z", "2023-11-14 22:13:20",
                             "2023-11-15T00:13:20+02:00", "2023-11-14T22:13:20.000Z"})
        EXPECT_EQ(parse_timestamp(text), expected) << text;
    // The form with a T must carry a zone, the calendar date must exist, and nothing may follow
    // the time, not even a space.
    for (const char* bad : {"", "2023-11-14", "2023-02-30T00:00:00Z", "2023-11-14T22:13:20", "yesterday",
                            "2023-11-14 22:13:20 "})
        EXPECT_FALSE(parse_timestamp(bad)) << bad;
    auto round = parse_timestamp(format_rfc3339(expected + std::chrono::milliseconds(5)));
    EXPECT_EQ(round, expected + std::chrono::milliseconds(5));
}

TEST(StoredTokensText, WrittenInFixedOrderAndReadLeniently) {
    StoredTokens t{"at", std::nullopt, "id", "Bearer"};
    // An absent refresh token is written as null, so the key is always present in the text.
    EXPECT_EQ(t.to_text(), R"({"access_token":"at","refresh_token":null,"id_token":"id","token_type":"Bearer"})");

    // Fields are found by name in any order, a missing refresh_token reads as absent, and the
    // unknown x is dropped when the tokens are written again.
    auto extra = StoredTokens::parse(R"({"token_type":"Bearer","id_token":"i","access_token":"a","x":1})");
    EXPECT_EQ(extra.access_token, "a");
    EXPECT_FALSE(extra.refresh_token);
    EXPECT_EQ(extra.to_text(), R"({"access_token":"a","refresh_token":null,"id_token":"i","token_type":"Bearer"})");
    EXPECT_EQ(StoredTokens::parse(R"({"access_token":"a","refresh_token":"r","id_token":"i","token_type":"T"})")
                  .refresh_token,
              "r");

    // The brackets balance and unknown keys are otherwise ignored, so only the depth of 100000
    // arrays makes this text fail.
    const std::string nested = R"({"access_token":"a","id_token":"i","token_type":"T","x":)" +
                               std::string(100000, '[') + std::string(100000, ']') + "}";
    for (const std::string& bad : {std::string(R"({"access_token":"a","token_type":"T"})"),
                                   std::string(R"({"access_token":"a","id_token":"i","token_type":1})"),
                                   std::string(R"({"access_token":"a","id_token":"i","token_type":"T"} x)"),
                                   std::string("secret-token-text"), nested}) {
        try {
            StoredTokens::parse(bad);
            // The cut keeps the nested case from printing 200000 brackets.
            ADD_FAILURE() << bad.substr(0, 80);
        } catch (const Error& e) {
            // The outer message is the same for every bad input; details belong to the nested
            // cause.
            EXPECT_STREQ(e.what(), "failed to parse stored tokens");
            // The cause never quotes the stored text.
            EXPECT_EQ(join_error_chain(e, ": ").find("secret-token"), std::string::npos);
        }
    }
}

TEST(TokenVaultStore, MissingEntryIsNothingAndRemovingTwiceSucceeds) {
    InMemoryKeychain keychain;
    TokenVault vault(keychain);
    EXPECT_FALSE(vault.load("sess_x"));
    vault.store("sess_x", StoredTokens{"a", "r", "i", "Bearer"});
    // Reading the keychain directly pins the service name and account under which entries are
    // filed. Changing either would leave tokens stored earlier out of reach.
    EXPECT_TRUE(keychain.get("dev.varnoth.desktop.identity", "sess_x"));
    EXPECT_EQ(vault.load("sess_x")->refresh_token, "r");
    vault.remove("sess_x");
    // The second call finds no entry and must still return normally.
    vault.remove("sess_x");
    EXPECT_FALSE(vault.load("sess_x"));
}

TEST(ErrorChain, NearestCauseFirst) {
    try {
        // Each with_context catches what its callable throws and rethrows it nested under its own
        // label, so the exception caught here says "outer" and "inner" lies deepest.
        with_context("outer", [] { with_context("middle", [] { throw Error("inner"); }); });
    } catch (const std::exception& e) {
        ::testing::internal::CaptureStderr();
        // The call also logs the chain to stderr, which is why the capture starts before it.
        EXPECT_EQ(fmt_err_chain(e), "outer\n  caused by: middle\n  caused by: inner");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[identity] outer\n  caused by: middle\n  caused by: inner\n");
        EXPECT_EQ(join_error_chain(e, ": "), "outer: middle: inner");
    }
    EXPECT_EQ(join_error_chain(Error("alone"), ": "), "alone");
}

// Sign-in reads the key set whatever its status; only a body that is no key set fails, and a
// request that gets no answer fails before that.
TEST(SignInKeySet, ReadWhateverItsStatus) {
    fakes::RestFake broker;
    broker.answer("/refused", {404, "application/json", R"({"keys":[{"kid":"k1"}]})"});
    broker.answer("/html", {200, "text/html", "<html></html>"});
    broker.answer("/no-keys", {200, "application/json", "{}"});
    EXPECT_EQ(oidc::fetch_sign_in_jwks(broker.url("/refused"), {})["keys"][0]["kid"], "k1");
    // An object without keys is valid JSON but fails under the same context as HTML. The last
    // address expects no listener on that port, so the request itself fails.
    const std::pair<std::string, std::string> failures[] = {{broker.url("/html"), "parsing JWKS JSON"},
                                                            {broker.url("/no-keys"), "parsing JWKS JSON"},
                                                            {"http://127.0.0.1:9/jwks", "fetching JWKS"}};
    for (const auto& [url, context] : failures) {
        try {
            oidc::fetch_sign_in_jwks(url, {});
            ADD_FAILURE() << url;
        } catch (const std::exception& e) {
            // what() gives only the outermost context; the cause stays nested.
            EXPECT_EQ(std::string(e.what()), context) << url;
        }
    }
}

TEST(SignInValues, IdsUrlAndChallenge) {
    // The five characters of "sess_" plus 32 more make 37.
    EXPECT_EQ(mint_session_id().size(), 37u);
    EXPECT_EQ(mint_session_id().rfind("sess_", 0), 0u);
    EXPECT_EQ(mint_user_oidc_id().size(), 26u);
    EXPECT_NE(mint_session_id(), mint_session_id());
    // RFC 7636 appendix B.
    EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    // The nonce comes before the scopes here but goes last in the URL.
    AuthorizationRequest r{"cid", "st", "ch", "http://127.0.0.1:53117/callback", "no", {"openid", "email"}, "github"};
    EXPECT_EQ(authorization_url("https://b/authorize", r),
              "https://b/authorize?response_type=code&client_id=cid&state=st&code_challenge=ch"
              "&code_challenge_method=S256&redirect_uri=http%3A%2F%2F127.0.0.1%3A53117%2Fcallback"
              "&scope=openid%20email&connection=github&nonce=no");
}

TEST(BrowserOpener, RunsXdgOpenWithoutAShell) {
    testing::TempDir bin;
    ScopedEnv env;
    // With PATH reduced to an empty directory, no installed opener can be found.
    env.set("PATH", bin.path().string());
    // A shell would split this at the ampersand and run the part in $( ), so an unchanged argument
    // shows that none was involved.
    const std::string url = "https://broker.test/authorize?a=1&b=$(touch x)";
    try {
        open_in_browser(url);
        ADD_FAILURE() << "there is no xdg-open";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "failed to spawn browser opener for " + url);
    }
    // An opener that records its one argument, then one that fails.
    const auto script = bin / "xdg-open";
    // The script uses only shell builtins because PATH holds nothing else, and writes "seen"
    // beside itself. The temporary stream closes at the end of the statement, so the file is
    // complete before it is run.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > \"${0%/*}/seen\"\nexit \"${OPENER_EXIT:-0}\"\n";
    ::chmod(script.c_str(), 0755);
    open_in_browser(url);
    // Reading at once works only because open_in_browser waits for the opener to exit.
    std::ifstream seen(bin / "seen");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(seen), {}), url);
    // The child inherits this variable, so the script exits with 3 and that status must reach the
    // message.
    env.set("OPENER_EXIT", "3");
    try {
        open_in_browser(url);
        ADD_FAILURE() << "the opener failed";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "browser opener exited with exit status: 3");
    }
}

}  // namespace
}  // namespace varnoth::oidc
