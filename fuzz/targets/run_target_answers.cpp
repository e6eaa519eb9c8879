// AWS compute services' answers as pipeline runs and the notebook read them: EMR Serverless (a job
// run's state, a start's job run id) and Glue jobs (JSON 1.1: a run's state, a start's run id),
// from services on one peer. The first byte picks the call; the rest is up to two answers
// separated by NUL bytes ("HTTP nnn\n" before one gives its status), taken in turn.
#include "run_target/emr_notebook.hpp"
#include "run_target/glue_notebook.hpp"
#include "run_target/service_roots.hpp"
#include "runs/remote_jobs.hpp"
#include "support/fuzz_input.hpp"
#include "support/peer.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>

using namespace varnoth;
namespace rt = varnoth::run_target;

namespace {

const std::string kJobRuns = "/applications/app1/jobruns";

fuzz::Peer& peer() {
    static fuzz::Peer p;
    return p;
}

rt::EmrServerlessTargetConfig emr_target() {
    rt::EmrServerlessTargetConfig config;
    config.region = "us-east-1";
    config.application_id = "app1";
    config.execution_role_arn = "arn:aws:iam::123456789012:role/run";
    config.s3_staging_bucket = "staging";
    config.access_key_id = "AKIDEXAMPLE";
    config.secret_access_key = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
    return config;
}

void check_status(const rt::JobStatus& status) {
    const std::string& s = status.state;
    fuzz::expect(s == "PENDING" || s == "RUNNING" || s == "SUCCEEDED" || s == "FAILED", "a job is in one of four states");
    (void)status.to_json().dump();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quiet_logs();
    // The notebook's calls sign with the machine's keys.
    setenv("AWS_ACCESS_KEY_ID", "AKIDEXAMPLE", 1);
    setenv("AWS_SECRET_ACCESS_KEY", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", 1);
    rt::ServiceRoots roots;
    roots.emr_serverless = peer().url("");
    roots.glue = peer().url("");
    rt::set_service_roots(roots);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::Road road = fuzz::pick_road(fuzz::as_text(data, size), 6);
    const std::vector<fuzz::PeerAnswer> answers = fuzz::split_answers(road.rest, 2);
    peer().clear();
    const bool emr = road.pick < 3;
    peer().answers(emr ? (road.pick == 2 ? kJobRuns : kJobRuns + "/run1") : "/", answers);
    fuzz::read_or_refused([&] {
        switch (road.pick) {
            case 0: (void)runs::emr_poll_job(emr_target(), "run1"); break;
            case 1: check_status(rt::poll_emr_job("run1", "app1", "us-east-1")); break;
            case 2: (void)rt::submit_emr_job({"print(1)", std::nullopt, "app1", "us-east-1", "arn:aws:iam::1:role/r"}); break;
            case 3: (void)runs::glue_poll_job({"us-east-1", "job", {}}, "jr_1").text(); break;
            case 4: check_status(rt::poll_glue_job("jr_1", "job", "us-east-1")); break;
            default: (void)rt::submit_glue_job("print(1)", std::nullopt, "job", "us-east-1"); break;
        }
    });
    return 0;
}
