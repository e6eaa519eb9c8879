#include "lakehouse_catalogs/lakehouse_overview.hpp"

#include "catalog/identifiers.hpp"
#include "common/json_describe.hpp"
#include "common/json_optional.hpp"
#include "common/log.hpp"
#include "memory/lakehouse_overview_store.hpp"

#include <nlohmann/json.hpp>

#include <functional>

namespace varnoth::lakehouse_catalogs {

namespace {

constexpr std::string_view kLogTarget = "zolan_desktop::lakehouse_catalogs";
constexpr std::string_view kLayers[] = {"raw", "bronze", "silver", "gold", "reporting"};
constexpr std::int64_t kConnectionCap = 50;
constexpr std::int64_t kPipelineCap = 50;
constexpr std::int64_t kSampleSize = 6;

// The overview shows what it could read; a failed statement contributes the fallback.
template <class T>
T read_or(const std::function<T()>& read, T fallback) {
    try {
        return read();
    } catch (const std::exception&) {
        return fallback;
    }
}

Json connection_json(const memory::ConnectionSummary& c) {
    return {{"profile_id", c.profile_id},
            {"label", c.label},
            {"provider", c.provider},
            {"has_secret", c.has_secret},
            {"last_used_at", or_null(c.last_used_at)}};
}

Json dataset_json(const memory::DatasetSummary& d) {
    return {{"dataset_id", d.dataset_id}, {"name", d.name}, {"layer", d.layer}, {"sink_uri", d.sink_uri}};
}

std::optional<std::string> layer_of(const KnowledgeBase& kb, const std::string& dataset_id) {
    return read_or<std::optional<std::string>>([&] { return memory::dataset_layer(kb, dataset_id); }, std::nullopt);
}

// The stored layer text of the first source whose layer ranks lowest; sources without a
// recognisable layer are skipped.
std::optional<std::string> lowest_source_layer(const KnowledgeBase& kb, const std::vector<std::string>& sources) {
    std::optional<std::string> best;
    std::optional<catalog::LakeLayer> best_rank;
    for (const std::string& id : sources) {
        auto text = layer_of(kb, id);
        if (!text) continue;
        catalog::LakeLayer rank;
        try {
            rank = catalog::parse_lake_layer(*text);
        } catch (const std::exception&) {
            continue;
        }
        if (!best_rank || rank < *best_rank) {
            best_rank = rank;
            best = *text;
        }
    }
    return best;
}

Json pipeline_json(const KnowledgeBase& kb, const memory::PipelineSpecSummary& p) {
    Json spec = Json::object();
    try {
        spec = parse_json_text(p.spec_json);
    } catch (const JsonSyntaxError& e) {
        log::warn(kLogTarget, "lakehouse_summary: pipeline spec_json failed to parse \u2014 pipeline will render with "
                              "no source/target layer (pipeline_id=" + p.pipeline_id + ", error=" + e.what() + ")");
    }
    std::vector<std::string> sources;
    if (spec.is_object())
        if (auto it = spec.find("source_dataset_ids"); it != spec.end() && it->is_array())
            for (const Json& id : *it)
                if (id.is_string()) sources.push_back(id.get<std::string>());
    std::optional<std::string> target;
    if (spec.is_object())
        if (auto it = spec.find("target_dataset_id");
            it != spec.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
            target = it->get<std::string>();
    const std::optional<std::string> target_layer = target ? layer_of(kb, *target) : std::nullopt;
    return {{"pipeline_id", p.pipeline_id},
            {"name", p.name},
            {"source_dataset_ids", sources},
            {"target_dataset_id", or_null(target)},
            {"default_connection_id", or_null(p.default_connection_id)},
            {"source_layer", or_null(lowest_source_layer(kb, sources))},
            {"target_layer", or_null(target_layer)}};
}

bool any_layer_with_data(const std::vector<LayerCount>& layers, std::string_view a, std::string_view b) {
    for (const LayerCount& l : layers)
        if ((l.layer == a || l.layer == b) && l.count > 0) return true;
    return false;
}

}  // namespace

std::string_view step_name(OnboardingStep step) {
    switch (step) {
        case OnboardingStep::add_connection: return "add_connection";
        case OnboardingStep::configure_run_target: return "configure_run_target";
        case OnboardingStep::register_bronze_dataset: return "register_bronze_dataset";
        case OnboardingStep::register_silver_or_gold_target: return "register_silver_or_gold_target";
        case OnboardingStep::author_contract: return "author_contract";
        case OnboardingStep::draft_pipeline: return "draft_pipeline";
        case OnboardingStep::all_set: return "all_set";
    }
    return "all_set";
}

std::string_view hint_for(OnboardingStep step) {
    switch (step) {
        case OnboardingStep::add_connection:
            return "Add a connection in Connect (BigQuery, Postgres, S3, \u2026). Nothing runs until your workspace "
                   "knows where your data lives.";
        case OnboardingStep::configure_run_target:
            return "Pick or configure a run target \u2014 the compute engine Varnoth dispatches work to (local DuckDB, "
                   "BigQuery, Glue, EMR Serverless, Dataproc).";
        case OnboardingStep::register_bronze_dataset:
            return "Register your first bronze dataset \u2014 the first query-ready copy of your source data, which "
                   "downstream pipelines will pull from.";
        case OnboardingStep::register_silver_or_gold_target:
            return "Declare at least one silver or gold target dataset. Pipelines need a destination dataset to write "
                   "into.";
        case OnboardingStep::author_contract:
            return "Author a semantic contract on your target dataset. Give it an owner, an SLA, and an "
                   "agent-consumption threshold.";
        case OnboardingStep::draft_pipeline:
            return "Draft your first pipeline: pick bronze sources, a silver/gold target, attach the contract, wire a "
                   "DQ gate.";
        case OnboardingStep::all_set:
            return "Data plane is wired end-to-end. Schedule a run, watch the Monitor workspace, and start authoring "
                   "rules.";
    }
    return "";
}

OnboardingStep derive_next_action(std::size_t connections, std::int64_t run_targets,
                                  const std::vector<LayerCount>& layers, std::int64_t contracts,
                                  std::size_t pipelines) {
    if (connections == 0) return OnboardingStep::add_connection;
    if (run_targets == 0) return OnboardingStep::configure_run_target;
    if (!any_layer_with_data(layers, "raw", "bronze")) return OnboardingStep::register_bronze_dataset;
    if (!any_layer_with_data(layers, "silver", "gold")) return OnboardingStep::register_silver_or_gold_target;
    if (contracts == 0) return OnboardingStep::author_contract;
    if (pipelines == 0) return OnboardingStep::draft_pipeline;
    return OnboardingStep::all_set;
}

Json build_lakehouse_overview(const KnowledgeBase& kb) {
    const auto connections = read_or<std::vector<memory::ConnectionSummary>>(
        [&] { return memory::recent_connection_summaries(kb, kConnectionCap); }, {});

    Json layers = Json::array();
    std::vector<LayerCount> counts;
    for (std::string_view layer_view : kLayers) {
        const std::string layer(layer_view);
        const std::int64_t count =
            read_or<std::int64_t>([&] { return memory::count_layer_datasets(kb, layer); }, 0);
        const auto sample = read_or<std::vector<memory::DatasetSummary>>(
            [&] { return memory::layer_dataset_sample(kb, layer, kSampleSize); }, {});
        Json sample_json = Json::array();
        for (const auto& d : sample) sample_json.push_back(dataset_json(d));
        layers.push_back({{"layer", layer}, {"count", count}, {"sample", std::move(sample_json)}});
        counts.push_back({layer_view, count});
    }

    Json pipelines = Json::array();
    for (const auto& p : read_or<std::vector<memory::PipelineSpecSummary>>(
             [&] { return memory::recent_pipeline_spec_summaries(kb, kPipelineCap); }, {}))
        pipelines.push_back(pipeline_json(kb, p));

    const memory::ContractCounts contracts = memory::contract_counts(kb);
    const std::int64_t run_targets = memory::real_run_target_count(kb);

    Json connections_json = Json::array();
    for (const auto& c : connections) connections_json.push_back(connection_json(c));
    const OnboardingStep next =
        derive_next_action(connections.size(), run_targets, counts, contracts.total, pipelines.size());
    return {{"connections", std::move(connections_json)},
            {"layers", std::move(layers)},
            {"pipelines", std::move(pipelines)},
            {"contracts",
             {{"total", contracts.total},
              {"with_owner", contracts.with_owner},
              {"with_consumption_threshold", contracts.with_consumption_threshold},
              {"covered_datasets", contracts.covered_datasets}}},
            {"run_target_count", run_targets},
            {"next_action", step_name(next)},
            {"next_action_hint", hint_for(next)}};
}

}  // namespace varnoth::lakehouse_catalogs
