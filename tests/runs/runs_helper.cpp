// A second process on a test's knowledge base. "submit-slow KB PIPELINE": submits the pipeline
// on an engine whose every statement sleeps a minute, so the test can kill it mid-step.
// "tick KB SCHEDULES": one scheduler tick; prints the pipelines it started, one a line.
#include "memory/knowledge_base.hpp"
#include "query_engine/engine.hpp"
#include "runs/scheduler_tick.hpp"
#include "runs/submission.hpp"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

class SleepyEngine final : public varnoth::QueryEngine {
public:
    varnoth::QueryResult execute_query(std::string_view, const varnoth::CancelToken& cancel) const override {
        for (int i = 0; i < 600 && !cancel.cancelled(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return {};
    }
    varnoth::QueryResult execute_query_limited(std::string_view sql, uint64_t,
                                               const varnoth::CancelToken& cancel) const override {
        return execute_query(sql, cancel);
    }
    varnoth::SchemaInfo get_schema_info(std::string_view, std::string_view,
                                        const varnoth::CancelToken&) const override {
        return {};
    }
    std::string_view engine_kind() const override { return "sleepy"; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const std::string mode = argv[1];
    auto kb = varnoth::KnowledgeBase::init(argv[2]);
    try {
        if (mode == "tick") {
            for (const auto& id : varnoth::runs::tick_pipeline_scheduler(
                     kb, nullptr, varnoth::runs::read_schedule_entries(argv[3]), [](const auto&) {}))
                std::printf("%s\n", id.c_str());
            return 0;
        }
        if (mode == "submit-slow") {
            varnoth::runs::submit_pipeline_run_execution(kb, std::make_shared<SleepyEngine>(), argv[3], "rt_local_stub");
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 2;
}
