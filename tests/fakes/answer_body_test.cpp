// What each caller says when an answer's status arrived but its body broke off, all against one
// server whose answers break; and what the callers say when the HTTP client cannot be set up.
#include "common/error.hpp"
#include "fakes/broken_body_server.hpp"
#include "fakes/dataproc_fake.hpp"
#include "fakes/fake_http_server.hpp"
#include "fakes/tunnel_proxy_fake.hpp"
#include "identity/oidc/signin_flow.hpp"
#include "lakehouse_catalogs/biglake_catalog.hpp"
#include "lakehouse_catalogs/glue_browsing.hpp"
#include "lakehouse_catalogs/unity_catalog.hpp"
#include "query_engine/cloud/rest_json_engine.hpp"
#include "query_engine/lakehouse/open_table_cloud.hpp"
#include "query_engine/storage/s3_store.hpp"
#include "run_target/aws_signing.hpp"
#include "run_target/script_staging.hpp"
#include "run_target/service_roots.hpp"
#include "runs/remote_jobs.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <unistd.h>

namespace varnoth {
namespace {

// Turns a call's outcome into text that a test can compare. A call that returns without throwing
// yields "(no error)", which matches none of the expected texts, so an unexpected success fails
// the test. Exceptions not derived from std::exception pass through and end the test.
std::string message_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

// One caller and the text it must fail with. The call runs when the loop reaches it, not when the
// case is built, so locals that its lambda captures by reference must still be alive then.
struct TextCase {
    const char* caller;
    std::function<void()> call;
    std::string expected;  // the whole message, or its beginning when it ends in "…"
};

// Runs the cases in list order. A mismatch is an EXPECT failure, so the remaining cases still run,
// and the optional hook runs after each case, matched or not.
void expect_texts(const std::vector<TextCase>& cases, const std::function<void(const TextCase&)>& after = {}) {
    for (const auto& c : cases) {
        const std::string message = message_of(c.call);
        EXPECT_TRUE(fakes::message_matches(message, c.expected))
            << c.caller << ": " << message << "\n  expected: " << c.expected;
        // The default hook is an empty std::function; calling it would throw
        // std::bad_function_call, hence the test first.
        if (after) after(c);
    }
}

// Points the service roots at the fakes for the length of one test. The roots are set through a
// free function rather than handed to each call, so a test that needs other addresses replaces
// them, and the destructor puts the defaults back.
class AnswerBodyTexts : public ::testing::Test {
protected:
    AnswerBodyTexts() {
        // Members are initialised before this body, and account is already built from a path below
        // dir, so the directory may exist by now; create_directories accepts that.
        std::filesystem::create_directories(dir);
        dataproc.trust_service_account(account);
        run_target::ServiceRoots roots;
        // Job requests go to the server that breaks off its answers, while tokens come from the
        // separate Dataproc fake. A Dataproc poll can thus get past its sign-in and fail on the
        // body of the answer under test.
        roots.emr_serverless = broken.base_url();
        roots.dataproc = broken.base_url();
        roots.token_uri = dataproc.token_uri();
        run_target::set_service_roots(roots);
    }
    ~AnswerBodyTexts() override {
        // Done in the destructor body, while the fake servers are still alive: their members are
        // destroyed afterwards, and a later test in the same process must not find roots that name
        // their closed ports.
        run_target::set_service_roots({});
        std::filesystem::remove_all(dir);
    }

    // Carries no service address: requests go wherever the roots in force point, so the same
    // target serves the broken, the refusing and the proxied set-ups.
    run_target::EmrServerlessTargetConfig emr_target() const {
        run_target::EmrServerlessTargetConfig emr;
        emr.region = "eu-west-1";
        emr.s3_staging_bucket = "staging";
        emr.access_key_id = "AKID";
        emr.secret_access_key = "secret";
        return emr;
    }
    run_target::DataprocTargetConfig dataproc_target() const {
        run_target::DataprocTargetConfig gcp;
        gcp.project_id = "p";
        gcp.region = "europe-west1";
        gcp.staging_bucket = "staging";
        // The key names the fake's token address, the same one the tests put in roots.token_uri.
        gcp.service_account_key_json = account.key_json(dataproc.token_uri());
        return gcp;
    }

    // The process id keeps test processes running at the same time out of each other's directory.
    // Tests within one process reuse the path in turn, each removing it at its end.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("varnoth-answer-body-" + std::to_string(::getpid()));
    fakes::BrokenBodyServer broken;
    fakes::DataprocFake dataproc;
    // Must stay declared after dir, whose value its initialiser reads; members are initialised in
    // order of declaration.
    fakes::TestServiceAccount account = fakes::make_test_service_account(dir / "sa");
};

TEST_F(AnswerBodyTexts, EachCallerNamesTheBodyThatBrokeOff) {
    RestJsonOptions quick;
    // Passed just to the "/stall" case, so that waiting for a body that does not come ends after
    // 0.4 seconds.
    quick.timeout = std::chrono::milliseconds(400);
    const run_target::EmrServerlessTargetConfig emr = emr_target();
    const run_target::DataprocTargetConfig gcp = dataproc_target();
    const auto store = storage::build_s3_object_store({"bkt", "us-east-1", "AKID", "secret", broken.base_url()});
    const lakehouse::LakehouseTableId table{"main", "sales", "orders"};
    // Makes a new catalog for each base address. The cases call it inside their own lambdas, so an
    // error from building the catalog would also be reported as that case's message.
    const auto unity = [&](const std::string& base) {
        return lakehouse_catalogs::UnityLakehouseCatalog::from_config({base, "tok", {}});
    };

    // A text without "…" must match in full, which pins two endings: "HTTP 599 " keeps the blank
    // before a reason phrase that is empty, and "lakehouse_catalog (Auth): " stops after its blank
    // because no body text follows.
    expect_texts({
        {"REST JSON, body cut", [&] { RestJsonEngine::connect(broken.url("/rows"), std::nullopt, "t", {}); },
         "Body read: …"},
        {"REST JSON, time-out while reading",
         [&] { RestJsonEngine::connect(broken.url("/stall"), std::nullopt, "t", {}, quick); }, "Body read: …"},
        // A refused answer's body is never read: its status is the message.
        {"REST JSON, refused", [&] { RestJsonEngine::connect(broken.url("/x?status=503"), std::nullopt, "t", {}); },
         "HTTP 503 Service Unavailable"},
        {"REST JSON, code without a phrase",
         [&] { RestJsonEngine::connect(broken.url("/x?status=599"), std::nullopt, "t", {}); }, "HTTP 599 "},
        {"token exchange", [&] { oidc::exchange_code(broken.url("/token"), {{"code", "c"}}, {}); },
         "reading token endpoint response body"},
        {"key set, whatever its status", [&] { oidc::fetch_sign_in_jwks(broken.url("/jwks?status=404"), {}); },
         "reading JWKS body"},
        {"EMR Serverless", [&] { run_target::signed_request(emr, "GET", "/applications/a/jobruns/j", std::nullopt); },
         "read EMR Serverless response body: …"},
        {"Dataproc poll", [&] { runs::dataproc_poll_batch(gcp, "b1"); }, "read Dataproc response body: …"},
        {"open-table fetch", [&] { lakehouse::fetch_bytes_limited(*store, "t/_delta_log/0.json", 1000); }, "read body"},
        // A table answer's JSON body fails as a body; an error answer's body counts as empty.
        {"Unity table answer", [&] { unity(broken.base_url())->get_table(table); },
         "lakehouse_catalog (Backend): Unity GET body: …"},
        {"Unity refusal", [&] { unity(broken.url("/status-403"))->get_table(table); }, "lakehouse_catalog (Auth): "},
    });
}

// A refusal's body may run to megabytes: each caller quotes its start, never the whole of it.
TEST_F(AnswerBodyTexts, EachCallerQuotesTheStartOfALongRefusal) {
    // 4u << 20 is 4,194,304 letters; with 33 characters before and 18 after, the body has
    // 4,194,355. It is declared before the server because the handlers hold a reference to it and
    // it must outlive them.
    const std::string body = "<Error><Code>Busy</Code><Message>" + std::string(4u << 20, 'm') + "</Message></Error>";
    fakes::FakeHttpServer refusing;
    const auto refuse = [&](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        res.set_content(body, "text/plain");
    };
    // The pattern matches whatever path a caller asks for, so each case gets the same refusal
    // without the test knowing its URLs. The handlers are in place before the server starts.
    refusing.server().Get(".*", refuse).Post(".*", refuse).Put(".*", refuse).Delete(".*", refuse);
    refusing.start();
    // A fresh record carries over nothing from the fixture's, so the token address has to be set
    // again below; tokens still have to be granted for the Dataproc poll to reach the refusal.
    run_target::ServiceRoots roots;
    roots.emr_serverless = roots.dataproc = roots.gcs = refusing.base_url();
    // The bucket stands in the path, not in the host name, so the upload stays on the one loopback
    // address.
    roots.s3 = refusing.base_url() + "/{bucket}";
    roots.token_uri = dataproc.token_uri();
    run_target::set_service_roots(roots);
    const run_target::EmrServerlessTargetConfig emr = emr_target();
    const run_target::DataprocTargetConfig gcp = dataproc_target();
    const auto store = storage::build_s3_object_store({"bkt", "us-east-1", "AKID", "secret", refusing.base_url()});
    const lakehouse::LakehouseTableId table{"main", "sales", "orders"};
    // Glue, BigLake and the object store get the server's address in their own configuration
    // instead of from the roots.
    lakehouse_catalogs::GlueCatalogConfig glue{"mars-1", "AKID", "secret", std::nullopt, refusing.base_url(), std::nullopt};
    lakehouse_catalogs::BigLakeCatalogConfig biglake{"p", "us", "cat", "tok", refusing.base_url(), std::nullopt};

    // Most callers quote the raw body, so their excerpt begins with "<Error>". The S3 object read
    // takes the error apart instead: code "Busy" first, then the start of the message, which is
    // the run of m's.
    const std::vector<TextCase> cases = {
        {"EMR Serverless poll", [&] { runs::emr_poll_job(emr, "j1"); }, "EMR Serverless GetJobRun HTTP 500: <Error>…"},
        {"Dataproc poll", [&] { runs::dataproc_poll_batch(gcp, "b1"); }, "Dataproc get-batch HTTP 500: <Error>…"},
        {"script upload to S3", [&] { run_target::upload_script_to_s3(emr, "varnoth-scripts/p-1.py", "print(1)"); },
         "S3 upload HTTP 500: <Error>…"},
        {"Glue", [&] { lakehouse_catalogs::list_glue_databases(glue); }, "glue_auth_or_api: HTTP 500 Internal Server Error: <Error>…"},
        {"S3 object", [&] { store->get("t/_delta_log/0.json", std::nullopt, 64u << 20); },
         "S3 request for t/_delta_log/0.json failed: HTTP 500 Busy: mmm…"},
        {"BigLake", [&] { lakehouse_catalogs::BigLakeLakehouseCatalog::from_config(biglake)->get_table(table); },
         "lakehouse_catalog (Backend): BigLake GET returned 500 Internal Server Error: <Error>…"},
    };
    // Not run through expect_texts, because a failure there would print the whole message,
    // possibly megabytes; here the output stops at 300 characters.
    for (const auto& c : cases) {
        const std::string message = message_of(c.call);
        EXPECT_TRUE(fakes::message_matches(message, c.expected)) << c.caller << ": " << message.substr(0, 300);
        // The prefix check alone would also pass for a message holding all 4 MiB. This bound
        // proves that the quote was cut.
        EXPECT_LT(message.size(), 4096u) << c.caller;
    }
}

// The client cannot be set up for HTTPS (its trust anchor cannot be loaded): nothing is sent.
TEST_F(AnswerBodyTexts, AClientThatCannotBeSetUpIsNamedSo) {
    auto certs = fakes::make_test_certificates(dir / "certs");
    fakes::FakeHttpServer tls(certs);
    // The server is up and would answer a POST with "{}", so the errors expected below do not stem
    // from a refusal or a dead port.
    tls.server().Post(".*", [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
    tls.start();
    // Lies in the test's own directory, where nothing creates it, so loading it as a trust anchor
    // has to fail.
    const std::string missing = (dir / "missing-ca.pem").string();

    RestJsonOptions options;
    options.ca_file = missing;
    // Just the prefix is compared, since the rest is the detail of the failure; the token exchange
    // below has a fixed text and is compared whole.
    EXPECT_TRUE(message_of([&] { RestJsonEngine::connect(tls.base_url() + "/rows", std::nullopt, "t", {}, options); })
                    .starts_with("HTTP client: "));

    oidc::BrokerOptions broker;
    broker.ca_file = missing;
    EXPECT_EQ(message_of([&] { oidc::exchange_code(tls.base_url() + "/token", {{"code", "c"}}, broker); }),
              "building HTTP client for token exchange");

    run_target::ServiceRoots roots;
    // The first two callers take the trust file from their own options. For Glue it is set through
    // the roots, whose other fields stay at their defaults because the address is in Glue's own
    // configuration.
    roots.ca_file = missing;
    run_target::set_service_roots(roots);
    lakehouse_catalogs::GlueCatalogConfig glue{"mars-1", "AKID", "secret", std::nullopt, tls.base_url(), std::nullopt};
    const std::string message = message_of([&] { lakehouse_catalogs::list_glue_databases(glue); });
    EXPECT_TRUE(message.starts_with("http client: ")) << message;
}

// Behind a proxy whose tunnel closes before the server answers, the only status libcurl read is the
// proxy's "200 Connection established": each caller names a request that failed, never the body
// of an answer, and an upload is not taken as done.
TEST_F(AnswerBodyTexts, ATunnelClosedBeforeTheAnswerIsARequestFailure) {
    const auto certs = fakes::make_test_certificates(dir / "certs");
    // Needs certificates because the proxy opens tunnels for https addresses; the store below is
    // given the matching CA file so that the relayed query can complete its TLS handshake.
    fakes::BrokenBodyServer tls_broken(certs);  // answers the open-table fetch's size query
    fakes::TunnelProxyFake proxy;
    const std::string server = "https://127.0.0.1:9";  // never reached: the tunnel closes first
    run_target::ServiceRoots roots;
    roots.emr_serverless = server;
    roots.dataproc = server;
    roots.gcs = server;
    roots.s3 = server + "/{bucket}";
    roots.token_uri = dataproc.token_uri();  // plain loopback HTTP: not proxied
    run_target::set_service_roots(roots);
    const run_target::EmrServerlessTargetConfig emr = emr_target();
    const run_target::DataprocTargetConfig gcp = dataproc_target();
    const auto store = storage::build_s3_object_store({"bkt", "us-east-1", "AKID", "secret", tls_broken.base_url()},
                                                      {certs.ca_file.string()});
    const lakehouse::LakehouseTableId table{"main", "sales", "orders"};
    const auto unity = lakehouse_catalogs::UnityLakehouseCatalog::from_config({server, "tok", {}});
    lakehouse_catalogs::BigLakeCatalogConfig biglake_config{"p", "us", "cat", "tok", server, std::nullopt};
    const auto biglake = lakehouse_catalogs::BigLakeLakehouseCatalog::from_config(biglake_config);

    // From here on the calls run under the proxy settings. Declared after the proxy, so it is
    // destroyed first, while the proxy whose address it holds still exists.
    fakes::ProxyEnvironment environment(proxy.url());
    // Number of tunnels seen up to the end of the previous case; the hook below compares against
    // it and moves it on.
    size_t tunnels = 0;
    expect_texts(
        {
            {"REST JSON", [&] { RestJsonEngine::connect(server + "/rows", std::nullopt, "t", {}); }, "Request failed: …"},
            {"token exchange", [&] { oidc::exchange_code(server + "/token", {{"code", "c"}}, {}); },
             "token endpoint request failed"},
            {"key set", [&] { oidc::fetch_sign_in_jwks(server + "/jwks", {}); }, "fetching JWKS"},
            {"open-table fetch after its size query",
             [&] {
                 // Lets one tunnel through for the size query, so the next one, carrying the read
                 // itself, is the one that closes. Without it the size query would be the request
                 // that fails, and this case would not test the read.
                 proxy.relay_next(1);
                 lakehouse::fetch_bytes_limited(*store, "t/_delta_log/0.json", 1000);
             },
             "get t/_delta_log/0.json"},
            {"Unity GET", [&] { unity->get_table(table); }, "lakehouse_catalog (Backend): Unity GET: …"},
            {"Unity DELETE", [&] { unity->delete_table(table); }, "lakehouse_catalog (Backend): Unity DELETE: …"},
            {"BigLake GET", [&] { biglake->get_table(table); }, "lakehouse_catalog (Backend): BigLake GET: …"},
            {"BigLake DELETE", [&] { biglake->delete_table(table); }, "lakehouse_catalog (Backend): BigLake DELETE: …"},
            {"script upload to Cloud Storage",
             [&] { run_target::upload_script_to_gcs(gcp, "token", "varnoth-scripts/p-1.py", "print(1)"); },
             "GCS upload request failed: …"},
            {"script upload to S3", [&] { run_target::upload_script_to_s3(emr, "varnoth-scripts/p-1.py", "print(1)"); },
             "S3 upload PUT failed: …"},
            {"EMR Serverless", [&] { run_target::signed_request(emr, "GET", "/applications/a/jobruns/j", std::nullopt); },
             "EMR Serverless GET /applications/a/jobruns/j failed: …"},
            {"Dataproc poll", [&] { runs::dataproc_poll_batch(gcp, "b1"); }, "Dataproc get-batch request failed: …"},
        },
        [&](const TextCase& c) {
            // A direct connection to the unused port could fail with the same text, so the message
            // does not prove that the proxy was used; a new tunnel does. The test is "more than
            // before", not "one more", because a case may open several: the relayed fetch needs
            // two.
            EXPECT_GT(proxy.tunnels().size(), tunnels) << c.caller << ": the request went round the proxy";
            tunnels = proxy.tunnels().size();
        });
}

}  // namespace
}  // namespace varnoth
