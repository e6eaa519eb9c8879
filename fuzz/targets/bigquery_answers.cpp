// BigQuery's answers as the engine reads them, from a service and a metadata server on one peer.
// The input is the first byte, which picks the call, then up to eight answers separated by NUL
// bytes (one starting "HTTP nnn\n" has that status):
//   0-2  a capped query, the same written as text, the schema listing: the first answer is the
//        jobs.query answer, each next one the next jobs.getQueryResults answer for job "job1";
//   3    a dry run: the answer to the job insert;
//   4    an asynchronous job: the insert's answer, then the job's status, then its cancel's;
//   5    the dataset's answer, for its location, before a query answered by the next ones;
//   6    a count, answered as 0-2 are, which must agree with the capped query's rows.
// Every other answer is a sound one: a token, the dataset in "US".
#include "query_engine/bigquery/bigquery_engine.hpp"
#include "query_engine/records.hpp"
#include "support/count_agrees.hpp"
#include "support/fuzz_input.hpp"
#include "support/peer.hpp"

#include <nlohmann/json.hpp>

using namespace varnoth;

namespace {

const std::string kProject = "/bigquery/v2/projects/p";

bigquery::Endpoints endpoints(const fuzz::Peer& peer) {
    bigquery::Endpoints e;
    e.service_root = peer.url("/bigquery/v2");
    e.env.var = [host = peer.authority()](const std::string& name) -> std::optional<std::string> {
        if (name == "GCE_METADATA_HOST") return host;
        return std::nullopt;
    };
    e.env.read_file = [](const std::filesystem::path&) -> std::optional<std::string> { return std::nullopt; };
    e.request_timeout = std::chrono::milliseconds(2000);
    e.results_wait = std::chrono::milliseconds(10);
    // A job that never completes, or pages that never end, stop within the input's time.
    e.follow.deadline = std::chrono::milliseconds(1000);
    return e;
}

struct Service {
    fuzz::Peer peer;
    BigQueryEngine engine{"p", "d", "", endpoints(peer)};

    void reset() {
        peer.clear();
        peer.answer("/computeMetadata/v1/instance/service-accounts/default/token",
                    R"({"access_token":"ya29.fuzz","expires_in":3600,"token_type":"Bearer"})");
        peer.answer(kProject + "/datasets/d", R"({"id":"p:d","location":"US"})");
    }
    // The first answer to the query, the rest to the results of job "job1" in turn.
    void query_answers(std::vector<fuzz::PeerAnswer> answers) {
        peer.answers(kProject + "/queries", {answers.front()});
        answers.erase(answers.begin());
        if (!answers.empty()) peer.answers(kProject + "/queries/job1", std::move(answers));
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quiet_logs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Service s;
    const fuzz::Road road = fuzz::pick_road(fuzz::as_text(data, size), 7);
    std::vector<fuzz::PeerAnswer> answers = fuzz::split_answers(road.rest);
    s.reset();
    const auto nth = [&](size_t i) { return i < answers.size() ? answers[i] : fuzz::PeerAnswer{"{}"}; };
    fuzz::read_or_refused([&] {
        switch (road.pick) {
            case 0:
                s.query_answers(answers);
                (void)s.engine.execute_query_capped("SELECT 1", ResultCaps{}).result.to_json().dump();
                break;
            case 1: {
                s.query_answers(answers);
                std::string text;
                s.engine.execute_query_text_capped("SELECT 1", ResultCaps{}).result.write_json(text);
                break;
            }
            case 2:
                s.query_answers(answers);
                (void)compact_json(s.engine.get_schema_info("", ""));
                break;
            case 3: {
                s.peer.answers(kProject + "/jobs", {nth(0)});
                const BigQueryDryRunEstimate estimate = s.engine.dry_run("SELECT 1", std::nullopt);
                fuzz::expect(estimate.ok || estimate.error, "a refused dry run says why");
                break;
            }
            case 4:
                s.peer.answers(kProject + "/jobs", {nth(0)});
                s.peer.answers(kProject + "/jobs/job1", {nth(1)});
                s.peer.answers(kProject + "/jobs/job1/cancel", {nth(2)});
                (void)s.engine.submit_async_query_job("SELECT 1").dump();
                (void)s.engine.get_job_status_json("job1").dump();
                (void)s.engine.cancel_job_status_json("job1").dump();
                break;
            case 6:
                s.query_answers(answers);
                fuzz::expect_count_agrees(s.engine, "SELECT 1", [&] { s.query_answers(answers); });
                break;
            default:
                s.peer.answers(kProject + "/datasets/d", {answers.front()});
                answers.erase(answers.begin());
                s.query_answers(answers.empty() ? std::vector<fuzz::PeerAnswer>{{"{}"}} : answers);
                (void)s.engine.execute_query_capped("SELECT 1", ResultCaps{}).result.to_json().dump();
                break;
        }
    });
    return 0;
}
