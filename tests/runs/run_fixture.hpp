// Shared steps of the run tests: saving a spec, submitting it, inserting a run row by hand and
// reading a run's log messages.
#pragma once
#include "memory/pipeline_run_store.hpp"
#include "support/kb_command_test.hpp"

#include <string>
#include <vector>

namespace varnoth::testing {

inline Json spec_of(Json nodes, Json extra = Json::object()) {
    Json spec = {{"version", 2}, {"nodes", std::move(nodes)}, {"edges", Json::array()}};
    for (auto& [k, v] : extra.items()) spec[k] = v;
    return spec;
}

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
    std::string status_of(const std::string& run_id) { return memory::get_pipeline_run(*kb_, run_id)->status; }
};

}  // namespace varnoth::testing
