// Credential files a user's machine holds, read as the app discovers and uses them; the home folder
// is the target's own. The first byte picks the file the rest becomes:
//   0  ~/.aws/credentials: the AWS detection, the wizard's hints and collected keys, and the keys
//      a notebook call signs with;
//   1  a token of ~/.aws/sso/cache: the AWS detection;
//   2  ~/.config/gcloud/application_default_credentials.json: the Google detection, the wizard's
//      hints and collected document, the application-default token source, and a Dataproc
//      target's access token (exchanged at a token endpoint on a loopback peer);
//   3  a service-account key given with a profile: the BigQuery engine's check of it, its token
//      source, and a Dataproc target's access token.
// Collected secrets never come from a file of the other cloud.
#include "identity/aws_credentials.hpp"
#include "identity/cloud_credentials.hpp"
#include "identity/gcloud_adc.hpp"
#include "query_engine/bigquery/bigquery_engine.hpp"
#include "query_engine/google/google_auth.hpp"
#include "run_target/aws_signing.hpp"
#include "run_target/google_credentials.hpp"
#include "run_target/service_roots.hpp"
#include "support/fuzz_input.hpp"
#include "support/peer.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <iterator>

using namespace varnoth;

namespace {

constexpr const char* kFiles[] = {".aws/credentials", ".aws/sso/cache/token.json",
                                  ".config/gcloud/application_default_credentials.json", nullptr};

fuzz::Peer& token_endpoint() {
    static fuzz::Peer p;
    return p;
}

void aws(const cloud_credentials::Env& env) {
    (void)aws_credentials::detect_aws_with_env(aws_credentials::Env::system()).to_json().dump();
    (void)cloud_credentials::detect_cloud_credentials("aws_s3", env).to_json().dump();
    const auto secrets = cloud_credentials::collect_cloud_secrets(cloud_credentials::CloudFamily::aws, env);
    fuzz::expect(!secrets.count("credentials_json"), "AWS keys are collected from AWS files only");
    (void)cloud_credentials::secret_set_json(secrets);
    fuzz::read_or_refused([] { (void)run_target::load_aws_credentials(); });
}

void google_file(const cloud_credentials::Env& env) {
    (void)gcloud_adc::detect_adc().to_json().dump();
    (void)cloud_credentials::detect_cloud_credentials("gcp_bigquery", env).to_json().dump();
    const auto secrets = cloud_credentials::collect_cloud_secrets(cloud_credentials::CloudFamily::google, env);
    fuzz::expect(!secrets.count("access_key_id"), "Google documents are collected from Google files only");
    fuzz::read_or_refused([] {
        (void)google::application_default_source(google::Environment::system(), std::string(google::kBigQueryScope), {});
    });
    fuzz::read_or_refused([] { (void)run_target::gcp_access_token({}); });
}

void service_account_key(std::string_view key) {
    fuzz::read_or_refused([&] { BigQueryEngine("p", "d", std::string(key)); });
    fuzz::read_or_refused([&] {
        (void)google::service_account_source(google::ServiceAccountKey::parse(key), std::string(google::kBigQueryScope), {});
    });
    run_target::DataprocTargetConfig target;
    target.project_id = "p";
    target.region = "us-central1";
    target.service_account_key_json = std::string(key);
    fuzz::read_or_refused([&] { (void)run_target::gcp_access_token(target); });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quiet_logs();
    const std::filesystem::path home = fuzz::scratch_folder() / "home";
    for (const char* folder : {".aws/sso/cache", ".config/gcloud"}) std::filesystem::create_directories(home / folder);
    setenv("HOME", home.c_str(), 1);
    for (const char* name : {"AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY", "AWS_SESSION_TOKEN", "AWS_PROFILE",
                             "AWS_SHARED_CREDENTIALS_FILE", "GOOGLE_APPLICATION_CREDENTIALS", "CLOUDSDK_CONFIG"})
        unsetenv(name);
    token_endpoint().answer("/token", R"({"access_token":"ya29.fuzz","expires_in":3600,"token_type":"Bearer"})");
    run_target::ServiceRoots roots;
    roots.token_uri = token_endpoint().url("/token");
    run_target::set_service_roots(roots);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::Road road = fuzz::pick_road(fuzz::as_text(data, size), std::size(kFiles));
    const cloud_credentials::Env env = cloud_credentials::Env::system();
    if (!kFiles[road.pick]) {
        service_account_key(road.rest);
        return 0;
    }
    const fuzz::InputFile file(std::string("home/") + kFiles[road.pick], road.rest);
    fuzz::read_or_refused([&] {
        if (road.pick < 2)
            aws(env);
        else
            google_file(env);
    });
    return 0;
}
