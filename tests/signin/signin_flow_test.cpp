// The whole sign-in through the dispatcher, exactly as the page calls it, against the loopback
// broker over HTTPS: the answer, the row, the pointer, the tokens in the keychain; then refresh,
// sign-out and the failures that must leave nothing behind.
#include "app/app_runtime.hpp"
#include "app/app_state.hpp"
#include "common/crypto.hpp"
#include "common/worker_pool.hpp"
#include "dispatch_fixture.hpp"
#include "fakes/oidc_broker_fake.hpp"
#include "identity/oidc/identity_sessions.hpp"
#include "identity/oidc/loopback_listener.hpp"
#include "identity/oidc/oidc_config.hpp"
#include "identity/oidc/refresh_loop.hpp"
#include "identity/oidc/stored_tokens.hpp"
#include "identity/oidc/timestamps.hpp"
#include "memory/identity_session_store.hpp"
#include "memory/knowledge_base.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace varnoth::oidc {
namespace {

using ::testing::HasSubstr;
using testing::ScopedEnv;
using testing::TempDir;

constexpr const char* kFlowClient = "client-under-test";

// An in-memory keychain that can say how many entries it holds.
class CountingKeychain final : public SecretStore {
public:
    std::optional<std::string> get(const std::string& service, const std::string& account) override {
        std::lock_guard lock(mutex_);
        auto it = entries_.find({service, account});
        return it == entries_.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    void set(const std::string& service, const std::string& account, const std::string& secret) override {
        std::lock_guard lock(mutex_);
        entries_[{service, account}] = secret;
    }
    bool remove(const std::string& service, const std::string& account) override {
        std::lock_guard lock(mutex_);
        return entries_.erase({service, account}) > 0;
    }
    size_t size() {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }

private:
    std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::string> entries_;
};

const fakes::TestCertificates& certificates() {
    static TempDir dir;
    static fakes::TestCertificates certs = fakes::make_test_certificates(dir.path());
    return certs;
}

class SignInTest : public ::testing::Test {
protected:
    SignInTest()
        : broker(certificates(), kFlowClient),
          browser(certificates().ca_file.string()),
          keychain(std::make_shared<CountingKeychain>()),
          runtime(build_app_runtime(nullptr)) {
        env.set(kDomainVariable, broker.domain());
        env.set(kClientIdVariable, kFlowClient);
        env.set(kLoopbackPortVariable, "0");
        SignInDeps deps;
        deps.keychain = keychain;
        deps.open_browser = browser.opener();
        deps.broker.ca_file = certificates().ca_file.string();
        deps.broker.timeout = std::chrono::seconds(20);
        deps.redirect_timeout = std::chrono::seconds(20);
        sessions = std::make_shared<IdentitySessions>(deps);
        use_identity_sessions(sessions);
        kb = std::make_shared<KnowledgeBase>(KnowledgeBase::init(dir / "knowledge.db"));
        runtime->app->knowledge_base->set(kb);
    }
    ~SignInTest() override {
        browser.wait_done();
        use_identity_sessions(nullptr);
    }

    Json ok(const std::string& name, const Json& args = Json::object()) {
        return testing::call_ok(*runtime->dispatcher, name, args);
    }
    std::string error(const std::string& name, const Json& args = Json::object()) {
        return testing::call_error(*runtime->dispatcher, name, args);
    }

    memory::IdentitySessionStore store() const { return memory::IdentitySessionStore(*kb); }
    std::optional<StoredTokens> tokens(const std::string& session_id) const {
        return TokenVault(*keychain).load(session_id);
    }
    void set_expiry(const std::string& session_id, const std::string& text) const {
        kb->acquire()->execute("UPDATE identity_sessions SET expires_at = ?2 WHERE session_id = ?1", {session_id, text});
    }
    std::string expiry_in(std::chrono::seconds s) const { return format_rfc3339(now() + s); }

    ScopedEnv env;
    TempDir dir;
    fakes::OidcBrokerFake broker;
    fakes::ScriptedBrowser browser;
    std::shared_ptr<CountingKeychain> keychain;
    std::unique_ptr<AppRuntime> runtime;
    std::shared_ptr<IdentitySessions> sessions;
    std::shared_ptr<KnowledgeBase> kb;
};

TEST_F(SignInTest, FullSignInThenRefreshThenSignOut) {
    broker.script([](auto& s) {
        s.extra_claims = Json{{"email", "ada@example.com"}, {"name", "Ada"}};
        s.expires_in = 300;  // near expiry from the start, so the refresh below has work to do
    });
    Json row = ok("identity_sign_in_with", {{"provider", "GitHub"}});
    browser.wait_done();

    // The broker saw PKCE S256, our state and nonce, the provider hint and the loopback redirect.
    auto seen = broker.record();
    EXPECT_EQ(seen.authorize_params["connection"], "github");
    EXPECT_EQ(seen.authorize_params["scope"], "openid email profile offline_access");
    EXPECT_EQ(seen.authorize_params["state"].size(), 22u);
    EXPECT_EQ(seen.authorize_params["nonce"].size(), 22u);
    EXPECT_THAT(seen.authorize_params["redirect_uri"], HasSubstr("http://127.0.0.1:"));
    EXPECT_EQ(seen.code_exchanges, 1);
    EXPECT_EQ(browser.callback_status(), 200);
    EXPECT_THAT(browser.callback_body(), HasSubstr("You are signed in"));

    // The answer is the stored row, with no token in it.
    const std::string session_id = row["session_id"];
    EXPECT_EQ(session_id.size(), 37u);
    EXPECT_EQ(row["subject"], "user-1");
    EXPECT_EQ(row["issuer"], broker.issuer());
    EXPECT_EQ(row["email"], "ada@example.com");
    EXPECT_EQ(row["display_name"], "Ada");
    EXPECT_EQ(row["user_id"].get<std::string>().size(), 26u);
    EXPECT_EQ(row["created_at"], row["last_seen_at"]);
    EXPECT_EQ(row.dump().find(seen.last_access_token), std::string::npos);
    auto stored = tokens(session_id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->access_token, seen.last_access_token);
    EXPECT_EQ(stored->refresh_token, seen.last_refresh_token);
    EXPECT_EQ(stored->token_type, "Bearer");
    EXPECT_EQ(row["id_token_hash"], crypto::sha256_hex(stored->id_token));
    EXPECT_EQ(store().current_session_id(), session_id);
    EXPECT_EQ(store().identity_mode(), "oidc");
    EXPECT_EQ(ok("identity_current_session")["session_id"], session_id);

    // Refresh: 300 s left is inside the 600 s threshold.
    ::testing::internal::CaptureStderr();
    sessions->refresh_cycle(runtime->app->knowledge_base);
    std::string lines = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(lines, HasSubstr("[identity-refresh] refreshed session " + session_id + " — new expiry "));
    seen = broker.record();
    EXPECT_EQ(seen.refresh_grants, 1);
    auto renewed = tokens(session_id);
    EXPECT_EQ(renewed->access_token, seen.last_access_token);
    EXPECT_EQ(renewed->refresh_token, seen.last_refresh_token);  // rotated
    auto after = store().get(session_id);
    EXPECT_NE(after->expires_at, row["expires_at"]);
    EXPECT_TRUE(parse_timestamp(after->last_seen_at));
    EXPECT_EQ(after->last_seen_at.find('T'), std::string::npos);  // CURRENT_TIMESTAMP form

    // Sign-out removes tokens, row and pointer and revokes the refresh token at the broker.
    EXPECT_TRUE(ok("identity_sign_out").is_null());
    EXPECT_FALSE(tokens(session_id));
    EXPECT_FALSE(store().get(session_id));
    EXPECT_FALSE(store().current_session_id());
    EXPECT_EQ(store().identity_mode(), "local");
    EXPECT_EQ(broker.record().revoked, std::vector<std::string>{seen.last_refresh_token});
    EXPECT_TRUE(ok("identity_current_session").is_null());
}

TEST_F(SignInTest, SecondSignInOfTheSamePersonTakesOverTheRow) {
    Json first = ok("identity_sign_in_with", {{"provider", "google"}});
    browser.wait_done();
    broker.script([](auto& s) { s.use_ec_key = true; });
    Json second = ok("identity_sign_in_with", {{"provider", "GOOGLE"}});
    browser.wait_done();
    EXPECT_NE(first["session_id"], second["session_id"]);
    EXPECT_EQ(first["user_id"], second["user_id"]);
    EXPECT_EQ(first["created_at"], second["created_at"]);
    EXPECT_FALSE(store().get(first["session_id"]));
    EXPECT_FALSE(tokens(first["session_id"]));  // the previous session's tokens are gone
    EXPECT_TRUE(tokens(second["session_id"]));

    broker.script([](auto& s) { s.subject = "user-2"; });
    Json other = ok("identity_sign_in_with", {{"provider", "msft"}});
    EXPECT_NE(other["user_id"], second["user_id"]);
    EXPECT_TRUE(store().get(second["session_id"]));  // another person's row stays
    EXPECT_FALSE(tokens(second["session_id"]));
    EXPECT_EQ(store().current_session_id(), other["session_id"]);
}

TEST_F(SignInTest, RefusalsBeforeAnythingIsTouched) {
    EXPECT_EQ(error("identity_sign_in_with", {{"provider", " Google"}}), "unknown provider ' Google'");
    {
        ScopedEnv off;
        off.set(kClientIdVariable, "REPLACE_ME");
        EXPECT_THAT(error("identity_sign_in_with", {{"provider", "google"}}), HasSubstr("Auth0 is not configured"));
        for (const auto& p : ok("identity_list_providers")) EXPECT_FALSE(p["configured"]);
    }
    runtime->app->knowledge_base->set(nullptr);
    EXPECT_EQ(error("identity_sign_in_with", {{"provider", "google"}}), "Knowledge base not initialized");
    EXPECT_EQ(error("identity_current_session"), "Knowledge base not initialized");
    EXPECT_EQ(browser.opened(), 0);
    EXPECT_EQ(broker.record().code_exchanges, 0);
}

// Sign-ins the broker or the token spoils: the message names the step and its cause, and neither
// the knowledge base nor the keychain keeps anything.
TEST_F(SignInTest, FailedSignInsLeaveNothingBehind) {
    struct Case {
        const char* name;
        std::function<void(fakes::OidcBrokerFake::Script&)> script;
        const char* message;
        const char* cause;
    };
    const Case cases[] = {
        {"wrong audience", [](auto& s) { s.tamper = [](Json&, Json& c) { c["aud"] = "someone-else"; }; },
         "id_token verification failed", "audience"},
        {"wrong nonce", [](auto& s) { s.tamper = [](Json&, Json& c) { c["nonce"] = "replayed"; }; },
         "id_token nonce mismatch — refusing to continue", ""},
        {"unknown kid", [](auto& s) { s.tamper = [](Json& h, Json&) { h["kid"] = "gone"; }; },
         "no JWK matching kid 'gone' in JWKS", ""},
        {"token endpoint refuses", [](auto& s) { s.token_status = 400; },
         "OIDC token exchange failed — IdP returned 400 Bad Request: ", "invalid_grant"},
        {"user refuses at the broker", [](auto& s) { s.authorize_error = "access_denied"; },
         "IdP returned error 'access_denied': The user said no", ""},
    };
    for (const auto& c : cases) {
        broker.script([&](auto& s) {
            s = fakes::OidcBrokerFake::Script{};
            c.script(s);
        });
        ::testing::internal::CaptureStderr();
        std::string message = error("identity_sign_in_with", {{"provider", "google"}});
        std::string logged = ::testing::internal::GetCapturedStderr();
        browser.wait_done();
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << c.name << ": " << message;
        EXPECT_THAT(message, HasSubstr(c.cause)) << c.name;
        EXPECT_THAT(logged, HasSubstr("[identity] " + std::string(c.message))) << c.name;
        EXPECT_FALSE(store().current_session_id()) << c.name;
        EXPECT_EQ(store().identity_mode(), "local") << c.name;
        EXPECT_EQ(kb->acquire()->query_int("SELECT COUNT(*) FROM identity_sessions"), 0) << c.name;
        EXPECT_EQ(keychain->size(), 0u) << c.name;
    }
    // The error redirect showed the browser an error page, not the signed-in one.
    EXPECT_THAT(browser.callback_body(), HasSubstr("Sign-in failed"));
}

// An identity provider's refusal may quote the request it got: the one-time code and the PKCE
// verifier stay out of the error and the log, whichever way it writes them, and a refusal of a
// megabyte is quoted by its start.
TEST_F(SignInTest, ATokenRefusalIsQuotedWithoutTheRequestsSecrets) {
    struct Case {
        const char* name;
        std::function<std::string(const httplib::Request&)> refusal;
        const char* kept;  // a part of the refusal the error still shows
    };
    const Case cases[] = {
        {"the form as sent", [](const httplib::Request& r) { return "bad request: " + r.body; }, "bad request: "},
        {"its values", [](const httplib::Request& r) {
             return "code " + r.get_param_value("code") + " does not match " + r.get_param_value("code_verifier");
         }, " does not match "},
        {"a megabyte", [](const httplib::Request& r) {
             return std::string(1000, '<') + r.get_param_value("code") + std::string(1000u << 10, '>');
         }, "<<<<"},
    };
    for (const auto& c : cases) {
        std::string code, verifier;
        broker.script([&](auto& s) {
            s = fakes::OidcBrokerFake::Script{};
            s.token_status = 400;
            s.token_refusal = [&, refusal = c.refusal](const httplib::Request& r) {
                code = r.get_param_value("code");
                verifier = r.get_param_value("code_verifier");
                return refusal(r);
            };
        });
        ::testing::internal::CaptureStderr();
        const std::string message = error("identity_sign_in_with", {{"provider", "google"}});
        const std::string logged = ::testing::internal::GetCapturedStderr();
        browser.wait_done();
        ASSERT_FALSE(code.empty()) << c.name;
        EXPECT_THAT(message, HasSubstr("OIDC token exchange failed — IdP returned 400 Bad Request: ")) << c.name;
        EXPECT_THAT(message, HasSubstr(c.kept)) << c.name;
        EXPECT_LT(message.size(), 4096u) << c.name;
        for (const std::string& text : {message, logged}) {
            EXPECT_EQ(text.find(code), std::string::npos) << c.name << ": " << text.substr(0, 300);
            EXPECT_EQ(text.find(verifier), std::string::npos) << c.name << ": " << text.substr(0, 300);
        }
    }
}

// A spoilt key set or ID token fails at its own step, under that step's message alone: a key-set
// address that fails is found with the discovery, before the browser opens.
TEST_F(SignInTest, SpoiltKeySetsAndTokensFailAtTheirOwnStep) {
    // The token with one of its segments replaced by the base64url of a text that is not JSON.
    auto spoil_segment = [](int which, std::string text = "not json") {
        return [which, text](std::string token) {
            const auto first = token.find('.'), second = token.find('.', first + 1);
            const std::string junk = crypto::base64url_encode(text);
            return which == 0 ? junk + token.substr(first) : token.substr(0, first + 1) + junk + token.substr(second);
        };
    };
    struct Case {
        const char* name;
        std::function<void(fakes::OidcBrokerFake::Script&)> script;
        std::string message;  // the whole first line
        const char* cause;
        bool browser_opens;
    };
    const Case cases[] = {
        {"key set answers 500", [](auto& s) { s.jwks_status = 500; }, "OIDC discovery failed for " + broker.issuer(),
         "key set answered 500 Internal Server Error", false},
        {"header not JSON", [&](auto& s) { s.rewrite_id_token = spoil_segment(0); }, "could not decode id_token header",
         "id_token header is not a JSON object", true},
        {"payload not JSON", [&](auto& s) { s.rewrite_id_token = spoil_segment(1); }, "id_token verification failed",
         "id_token payload is not a JSON object", true},
        {"header nested past the reader's limit",
         [&](auto& s) {
             s.rewrite_id_token = spoil_segment(0, R"({"alg":"RS256","kid":"k1","x":)" + std::string(100000, '[') +
                                                        std::string(100000, ']') + "}");
         },
         "could not decode id_token header", "id_token header is not a JSON object", true},
        {"key without its modulus", [](auto& s) { s.tamper_jwks = [](Json& jwks) { jwks["keys"][0].erase("n"); }; },
         "constructing decoding key from JWK", "JWK has no 'n' member", true},
    };
    for (const auto& c : cases) {
        broker.script([&](auto& s) {
            s = fakes::OidcBrokerFake::Script{};
            c.script(s);
        });
        const int opened = browser.opened();
        ::testing::internal::CaptureStderr();
        const std::string message = error("identity_sign_in_with", {{"provider", "google"}});
        ::testing::internal::GetCapturedStderr();
        browser.wait_done();
        EXPECT_EQ(message.substr(0, message.find('\n')), c.message) << c.name << ": " << message;
        EXPECT_THAT(message, HasSubstr("caused by: " + std::string(c.cause))) << c.name;
        EXPECT_EQ(browser.opened() - opened, c.browser_opens ? 1 : 0) << c.name;
        EXPECT_EQ(keychain->size(), 0u) << c.name;
    }
    EXPECT_EQ(broker.record().code_exchanges, 4);  // none for the broken key set
}

TEST_F(SignInTest, ForgedStateIsRefusedAndTheSignInTimesOut) {
    sessions = std::make_shared<IdentitySessions>([&] {
        SignInDeps deps = sessions->deps();
        deps.redirect_timeout = std::chrono::seconds(4);
        return deps;
    }());
    use_identity_sessions(sessions);
    browser.rewrite_redirect = [](std::string location) {
        return location.substr(0, location.find("state=")) + "state=forged";
    };
    std::string message = error("identity_sign_in_with", {{"provider", "google"}});
    browser.wait_done();
    EXPECT_EQ(message, "OIDC sign-in timed out — no redirect received");
    EXPECT_EQ(browser.callback_status(), 400);
    EXPECT_EQ(broker.record().code_exchanges, 0);  // the code never left the app
    EXPECT_FALSE(store().current_session_id());
}

// The browser is left open while the page goes on working: on a pool of one worker, other
// commands still answer, because the sign-in waits on a thread of its own.
TEST_F(SignInTest, OtherCommandsAnswerWhileTheBrowserIsOpen) {
    std::promise<std::string> opened;
    sessions = std::make_shared<IdentitySessions>([&] {
        SignInDeps deps = sessions->deps();
        deps.open_browser = [&](const std::string& url) { opened.set_value(url); };
        return deps;
    }());
    use_identity_sessions(sessions);
    WorkerPool single(1);
    Dispatcher dispatcher(*runtime->registry, CommandContext{runtime->app.get(), runtime->llm.get(), nullptr}, single);
    auto send = [&](const std::string& name, const Json& args) {
        auto reply = std::make_shared<std::promise<testing::Answer>>();
        dispatcher.invoke(name, Payload{args.dump()}, [reply](bool ok, std::string body) {
            reply->set_value(testing::Answer{ok, std::move(body)});
        });
        return reply->get_future();
    };
    using std::chrono::seconds;

    auto signed_in = send("identity_sign_in_with", {{"provider", "google"}});
    auto url = opened.get_future();
    const bool browser_opened = url.wait_for(seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(browser_opened);

    auto current = send("identity_current_session", Json::object());
    const bool answered = current.wait_for(seconds(5)) == std::future_status::ready;
    EXPECT_TRUE(answered) << "the pool is held by the sign-in";
    if (answered) {
        EXPECT_EQ(current.get().body, "null");
    }
    EXPECT_EQ(signed_in.wait_for(seconds(0)), std::future_status::timeout);  // still waiting

    if (browser_opened) browser.opener()(url.get());  // now the person signs in
    // Waited for in every case: the sign-in's thread answers through this dispatcher.
    ASSERT_EQ(signed_in.wait_for(seconds(30)), std::future_status::ready);
    auto row = signed_in.get();
    ASSERT_TRUE(row.ok) << row.body;
    EXPECT_EQ(store().current_session_id(), Json::parse(row.body)["session_id"].get<std::string>());
}

TEST_F(SignInTest, ExpiredSessionIsNotCurrentBeyondTheGrace) {
    Json row = ok("identity_sign_in_with", {{"provider", "google"}});
    const std::string id = row["session_id"];
    set_expiry(id, expiry_in(std::chrono::seconds(-60)));
    EXPECT_EQ(ok("identity_current_session")["session_id"], id);
    set_expiry(id, expiry_in(std::chrono::seconds(-3600)));
    EXPECT_TRUE(ok("identity_current_session").is_null());
    EXPECT_EQ(store().current_session_id(), id);  // nothing removed; a refresh may bring it back
    set_expiry(id, "not a time");
    EXPECT_TRUE(ok("identity_current_session").is_null());

    // A dangling pointer is repaired.
    kb->acquire()->execute("DELETE FROM identity_sessions");
    EXPECT_TRUE(ok("identity_current_session").is_null());
    EXPECT_FALSE(store().current_session_id());
}

// The page re-reads the session on a timer, so a read can overlap a sign-in of the same person,
// which moves the row and the pointer to the new session: the read saw the old pointer, finds its
// row gone, and its repair must not clear the new pointer.
TEST_F(SignInTest, ARepairOfAStalePointerNeverUndoesASignIn) {
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!stop) {
            sessions->current_session(*kb);
            ++reads;
        }
    });
    int undone = 0;
    for (int i = 0; i < 300; ++i) {
        const std::string id = "session-" + std::to_string(i);
        store().record_sign_in({id, "user-1", "https://broker.example/", std::nullopt, std::nullopt, "hash",
                                expiry_in(std::chrono::hours(1))},
                               "user-oidc-1", format_rfc3339(now()));
        // A read that began before the sign-in has ended once a read begun after it has.
        for (const int seen = reads; reads < seen + 2;) std::this_thread::yield();
        if (store().current_session_id() != id) ++undone;
    }
    stop = true;
    reader.join();
    EXPECT_EQ(undone, 0);
}

TEST_F(SignInTest, RefreshCycleCases) {
    Json row = ok("identity_sign_in_with", {{"provider", "google"}});
    const std::string id = row["session_id"];
    auto cycle = [&] {
        ::testing::internal::CaptureStderr();
        try {
            sessions->refresh_cycle(runtime->app->knowledge_base);
        } catch (...) {
            ::testing::internal::GetCapturedStderr();
            throw;
        }
        return ::testing::internal::GetCapturedStderr();
    };

    set_expiry(id, expiry_in(std::chrono::seconds(601)));
    EXPECT_EQ(cycle(), "");
    EXPECT_EQ(broker.record().refresh_grants, 0);

    // A broker error fails the cycle and changes nothing.
    set_expiry(id, format_rfc3339(now() - std::chrono::hours(48)));
    const auto before = tokens(id);
    broker.script([](auto& s) { s.refresh_status = 503; });
    try {
        cycle();
        ADD_FAILURE() << "the refresh should fail";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "OIDC refresh exchange failed");
    }
    EXPECT_EQ(tokens(id)->access_token, before->access_token);

    // Two days past: refreshed, and the session is current again.
    broker.script([](auto& s) {
        s.refresh_status = 200;
        s.refresh_returns_id_token = false;
    });
    EXPECT_THAT(cycle(), HasSubstr("refreshed session " + id));
    EXPECT_EQ(tokens(id)->id_token, before->id_token);  // kept when the answer has none
    EXPECT_EQ(ok("identity_current_session")["session_id"], id);

    // A refreshed ID token for another person is refused and nothing is stored.
    set_expiry(id, expiry_in(std::chrono::seconds(600)));
    broker.script([](auto& s) {
        s.refresh_returns_id_token = true;
        s.subject = "intruder";
    });
    const auto kept = tokens(id);
    EXPECT_THROW(cycle(), Error);
    EXPECT_EQ(tokens(id)->access_token, kept->access_token);

    // No refresh token: the line, and nothing sent.
    auto stripped = *tokens(id);
    stripped.refresh_token.reset();
    TokenVault(*keychain).store(id, stripped);
    const int grants = broker.record().refresh_grants;
    EXPECT_EQ(cycle(), "[identity-refresh] session " + id + " has no refresh token; leaving for next tick\n");
    EXPECT_EQ(broker.record().refresh_grants, grants);

    TokenVault(*keychain).remove(id);
    try {
        cycle();
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "no stored tokens for session " + id);
    }
}

TEST_F(SignInTest, SignOutDuringARefreshWinsOverIt) {
    Json row = ok("identity_sign_in_with", {{"provider", "google"}});
    const std::string id = row["session_id"];
    set_expiry(id, expiry_in(std::chrono::seconds(60)));
    // The broker answers the refresh only after the user has signed out.
    broker.script([&](auto& s) {
        s.publish_revocation = false;
        s.before_refresh_answer = [&] { ok("identity_sign_out"); };
    });
    ::testing::internal::CaptureStderr();
    sessions->refresh_cycle(runtime->app->knowledge_base);
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("new tokens dropped"));
    EXPECT_FALSE(tokens(id));
    EXPECT_FALSE(store().current_session_id());
}

TEST_F(SignInTest, RefreshLoopRunsAtOnceSurvivesErrorsAndStops) {
    Json row = ok("identity_sign_in_with", {{"provider", "google"}});
    const std::string id = row["session_id"];
    set_expiry(id, expiry_in(std::chrono::seconds(30)));
    broker.script([](auto& s) { s.refresh_status = 500; });

    ::testing::internal::CaptureStderr();
    {
        RefreshLoop loop(runtime->app->knowledge_base, sessions, std::chrono::milliseconds(200));
        auto wait_for = [&](auto done) {
            for (int i = 0; i < 300 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        };
        wait_for([&] { return broker.record().refresh_grants >= 1; });
        broker.script([](auto& s) { s.refresh_status = 200; });
        wait_for([&] { return parse_timestamp(store().get(id)->expires_at) > now() + std::chrono::seconds(600); });
        loop.stop();
    }
    std::string lines = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(lines, HasSubstr("[identity-refresh] cycle error: OIDC refresh exchange failed: token endpoint answered 500"));
    EXPECT_THAT(lines, HasSubstr("[identity-refresh] refreshed session " + id));
}

}  // namespace
}  // namespace varnoth::oidc
