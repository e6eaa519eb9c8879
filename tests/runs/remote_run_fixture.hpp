// Remote run targets pointed at loopback fakes: EMR Serverless and Glue (SigV4 checked), the S3
// staging bucket, Dataproc with its token endpoint and script uploads, and BigQuery. The clock
// and the random source of the requests are fixed; credentials come from a scoped environment
// and an in-memory keychain.
#pragma once
#include "bigquery/bigquery_fixture.hpp"
#include "fakes/aws_service_fake.hpp"
#include "fakes/dataproc_fake.hpp"
#include "fakes/s3_fake.hpp"
#include "identity/desktop_keychain.hpp"
#include "identity/keychain.hpp"
#include "run_fixture.hpp"
#include "run_target/service_roots.hpp"
#include "runs/poll.hpp"
#include "signin/scoped_env.hpp"

#include <memory>

namespace varnoth::testing {

class RemoteRuns : public RunTest {
protected:
    void SetUp() override {
        RunTest::SetUp();
        for (const char* name : {"AWS_SESSION_TOKEN", "AWS_SHARED_CREDENTIALS_FILE", "AWS_PROFILE",
                                 "GOOGLE_APPLICATION_CREDENTIALS"})
            env.set(name, std::nullopt);
        env.set("AWS_ACCESS_KEY_ID", keys.access_key_id);
        env.set("AWS_SECRET_ACCESS_KEY", keys.secret_access_key);
        roots.emr_serverless = emr.root();
        roots.glue = glue.root();
        roots.s3 = s3.endpoint() + "/{bucket}";
        roots.dataproc = dataproc.root();
        roots.gcs = dataproc.root();
        roots.token_uri = dataproc.token_uri();
        roots.now_ms = [] { return kNow; };
        roots.random = [] { return 0u; };
        run_target::set_service_roots(roots);
        dataproc.trust_service_account(test_account());
        bigquery.trust_service_account(test_account());
        bigquery.add_dataset("proj", "sales", "EU");
        bigquery::set_default_endpoints(bigquery_endpoints());
        previous_keychain = desktop_keychain();
        use_keychain(shared_keychain);

        configure("rt_aws_emr_serverless", {{"configured", true}, {"region", "eu-west-1"}, {"application_id", "app1"},
                                            {"execution_role_arn", "arn:role"}, {"s3_staging_bucket", "bucket"}});
        configure("rt_aws_glue", {{"configured", true}, {"region", "eu-west-1"}, {"job_name", "job1"}});
        configure("rt_gcp_dataproc", {{"configured", true}, {"project_id", "proj"}, {"region", "europe-west1"},
                                      {"staging_bucket", "stage"}, {"batch_id_prefix", "Nightly_Run"},
                                      {"service_account_key_json", test_account().key_json(dataproc.token_uri())}});
        configure("rt_gcp_bigquery", {{"configured", true}, {"project_id", "proj"}, {"dataset_id", "sales"},
                                      {"service_account_key_json", test_account().key_json(bigquery.token_uri())}});
    }
    void TearDown() override {
        use_keychain(previous_keychain);
        bigquery::set_default_endpoints(std::nullopt);
        run_target::set_service_roots({});
        RunTest::TearDown();
    }

    void configure(const std::string& target_id, const Json& config) {
        kb_->acquire()->execute("UPDATE run_targets SET config_json = ?2 WHERE run_target_id = ?1",
                                {target_id, config.dump()});
    }
    bigquery::Endpoints bigquery_endpoints() const {
        bigquery::Endpoints e;
        e.service_root = bigquery.service_root();
        e.auth.token_uri = bigquery.token_uri();
        e.auth.timeout = std::chrono::seconds(5);
        e.env = env_of({{"GCE_METADATA_HOST", "127.0.0.1:9"}});
        e.request_timeout = std::chrono::seconds(5);
        return e;
    }
    // A running remote run with its lease, as submission leaves it.
    void running(const std::string& run_id, const std::string& kind, std::optional<std::string> job = "jr1") {
        insert_run(run_id, "running", Json{{"lease_key", "k_" + run_id}, {"run_target_kind", kind}}.dump());
        kb_->acquire()->execute("UPDATE pipeline_runs SET external_job_id = ?2 WHERE run_id = ?1", {run_id, job});
        kb_->acquire()->execute("INSERT INTO pipeline_run_leases (lease_key, run_id, pipeline_id) VALUES (?1, ?2, 'p1')",
                                {"k_" + run_id, run_id});
    }
    memory::PipelineRunRow poll(const std::string& run_id) {
        return runs::poll_pipeline_run(*kb_, keychain, nullptr, run_id);
    }
    // A Glue run of a one-step pipeline p1 submitted through the commands; its job run is `job`.
    std::string submit_glue_run_of_p1(const std::string& job) {
        save("p1", spec_of(Json::array({{{"id", "a"}, {"sql", "select 1"}}})));
        glue.answer("StartJobRun", {200, Json{{"JobRunId", job}}.dump()});
        return submit("p1", "rt_aws_glue")["run_id"];
    }
    // Whether a new Glue run of `pipeline` is refused for the lease a live run holds.
    bool lease_refuses_glue_run(const std::string& pipeline) {
        return error("submit_pipeline_run", {{"pipelineId", pipeline}, {"runTargetId", "rt_aws_glue"}})
                   .find("ConcurrentPipelineConflict: active run holds lease") != std::string::npos;
    }
    std::int64_t leases_of(const std::string& run_id) {
        return count("SELECT COUNT(*) FROM pipeline_run_leases WHERE run_id = '" + run_id + "'");
    }

    static constexpr std::int64_t kNow = 1797551999999;
    ScopedEnv env;
    std::shared_ptr<InMemoryKeychain> shared_keychain = std::make_shared<InMemoryKeychain>();
    InMemoryKeychain& keychain = *shared_keychain;
    std::shared_ptr<SecretStore> previous_keychain;
    run_target::ServiceRoots roots;
    fakes::AwsTestKeys keys{"AKIDRUNS", "runs-secret", std::nullopt};
    fakes::AwsServiceFake emr{fakes::AwsServiceFake::Kind::emr_serverless, keys, "eu-west-1", [] { return kNow; }};
    fakes::AwsServiceFake glue{fakes::AwsServiceFake::Kind::glue, keys, "eu-west-1", [] { return kNow; }};
    fakes::S3Fake s3{"bucket", keys.access_key_id, keys.secret_access_key, "eu-west-1"};
    fakes::DataprocFake dataproc;
    fakes::BigQueryFake bigquery;
};

}  // namespace varnoth::testing
