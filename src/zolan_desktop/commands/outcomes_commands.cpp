// The operators' figures: the KPI baseline, benchmark measurements and their suite, release gates.
#include "commands/handler_support.hpp"
#include "commands/registrars.hpp"
#include "common/time.hpp"
#include "dispatch/args.hpp"
#include "dispatch/command_registry.hpp"
#include "memory/phase0_store.hpp"
#include "outcomes/benchmark_suite.hpp"
#include "outcomes/release_gates.hpp"

namespace varnoth {

// Serves the stored KPI and benchmark records, runs the benchmark suite, and evaluates or enforces
// the release gates. The record commands and the suite open the knowledge base themselves, while
// the gate commands pass on the whole app. Only the suite and the enforcement are also given the
// LLM state.
void register_outcomes_commands(CommandRegistry& registry) {
    registry.add("get_phase0_kpi_baseline", [](const CommandContext& ctx, const Args&) -> Json {
        return memory::record_to_json(memory::read_phase0_kpi_baseline(*knowledge_base(ctx)).baseline);
    });
    registry.add("record_phase0_benchmark", [](const CommandContext& ctx, const Args& args) -> Json {
        auto request = args.required<memory::Phase0BenchmarkRequest>("request");
        memory::record_phase0_benchmark(*knowledge_base(ctx), request);
        return nullptr;
    });
    registry.add("list_phase0_benchmarks", [](const CommandContext& ctx, const Args& args) -> Json {
        auto limit = args.optional<std::int64_t>("limit");
        return records(memory::list_phase0_benchmarks(*knowledge_base(ctx), limit));
    });
    registry.add("run_analytics_benchmark_suite", [](const CommandContext& ctx, const Args& args) -> Json {
        auto schema_json = args.required<std::string>("schemaJson");
        auto goals = required_strings(args, "goals");
        // Held in a local so that the knowledge base stays alive for the whole suite, which may
        // make many agent runs.
        KnowledgeBaseRef kb = knowledge_base(ctx);
        // The agent runner and the clock are passed in, so the suite itself is not tied to live
        // runs or to the system time.
        return records(outcomes::run_analytics_benchmark_suite(*kb, outcomes::live_agent_runs(*ctx.app, *ctx.llm),
                                                               schema_json, goals, time::now_unix_ms));
    });
    registry.add("evaluate_release_gates", [](const CommandContext& ctx, const Args&) -> Json {
        return outcomes::evaluate_release_gates(*ctx.app).to_json();
    });
    registry.add("enforce_release_gates", [](const CommandContext& ctx, const Args& args) -> Json {
        // Without dryRun the enforcement is real; a caller who wants a rehearsal must send true.
        return outcomes::enforce_release_gates(*ctx.app, *ctx.llm, args.optional<bool>("dryRun").value_or(false));
    });
}

}  // namespace varnoth
