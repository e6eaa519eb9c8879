// Shared steps of the run tests: saving a spec, submitting it, inserting a run row by hand and
// reading a run's log messages.
#pragma once
#include "lakehouse_catalogs/post_run_publish.hpp"
#include "memory/pipeline_run_store.hpp"
#include "runs/post_run_publish.hpp"
#include "support/kb_command_test.hpp"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace varnoth::testing {

inline Json spec_of(Json nodes, Json extra = Json::object()) {
    Json spec = {{"version", 2}, {"nodes", std::move(nodes)}, {"edges", Json::array()}};
    for (auto& [k, v] : extra.items()) spec[k] = v;
    return spec;
}

// Puts `hook` in place of the publish step the application installs, and the application's back
// when it goes: whichever order the tests run in, each sees the application's step unless it says
// otherwise.
class ScopedPublishHook {
public:
    explicit ScopedPublishHook(runs::PostRunPublishHook hook) { runs::set_post_run_publish_hook(std::move(hook)); }
    ~ScopedPublishHook() { lakehouse_catalogs::install_post_run_publish(); }
    ScopedPublishHook(const ScopedPublishHook&) = delete;
    ScopedPublishHook& operator=(const ScopedPublishHook&) = delete;
};

class RunTest : public KbCommandTest {
protected:
    void save(const std::string& id, const Json& spec) {
        ok("upsert_pipeline_spec", {{"pipelineId", id}, {"name", id}, {"specJson", spec.dump()}});
    }
    Json submit(const std::string& id, const std::string& target = "rt_local_stub") {
        return ok("submit_pipeline_run", {{"pipelineId", id}, {"runTargetId", target}});
    }
    void insert_run(const std::string& run_id, const std::string& status, const std::string& summary_json,
                    const std::string& pipeline_id = "p1") {
        memory::PipelineRunRow run;
        run.run_id = run_id;
        run.pipeline_id = pipeline_id;
        run.mode = "execute";
        run.status = status;
        run.summary_json = summary_json;
        memory::insert_pipeline_run(*kb_, run);
    }
    std::vector<std::string> messages(const std::string& run_id) {
        std::vector<std::string> out;
        for (const auto& line : memory::list_pipeline_run_logs(*kb_, run_id, 2000)) out.push_back(line.message);
        return out;
    }
    // The id of the run of `pipeline` whose log holds `message`, waiting up to ten seconds; "" if none.
    std::string run_reaching(const std::string& pipeline, const std::string& message) {
        for (int i = 0; i < 400; ++i) {
            for (const auto& run : memory::list_pipeline_runs(*kb_, pipeline, 5)) {
                const auto lines = messages(run.run_id);
                if (std::find(lines.begin(), lines.end(), message) != lines.end()) return run.run_id;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return "";
    }
    // Submits `pipeline` on a thread, cancels its run once its log shows `message`, and checks that
    // the submission came back "cancelled" within 30 s with the lease free. Returns the run id.
    std::string submit_and_cancel_at(const std::string& pipeline, const std::string& message) {
        Json outcome;
        std::thread runner([&] { outcome = submit(pipeline); });
        const std::string run_id = run_reaching(pipeline, message);
        const auto before = std::chrono::steady_clock::now();
        if (run_id.empty())
            ADD_FAILURE() << "no run reached " << message;
        else
            EXPECT_EQ(ok("cancel_pipeline_run", {{"runId", run_id}}), true);
        runner.join();
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));
        EXPECT_EQ(outcome["status"], "cancelled");
        EXPECT_EQ(count("SELECT COUNT(*) FROM pipeline_run_leases"), 0);
        return run_id;
    }
    std::string status_of(const std::string& run_id) { return memory::get_pipeline_run(*kb_, run_id)->status; }
};

}  // namespace varnoth::testing
