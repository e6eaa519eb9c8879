/*
 * Joins the dataset, the layer and the nodes' sinks of a spec into one key, with fixed words for
 * the parts that are missing.
 */
#include "pipeline/lease_key.hpp"

#include "pipeline/json_values.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

namespace varnoth::pipeline {

namespace {

std::string field_or(const Json& spec, std::string_view key, std::string fallback) {
    std::string value = trimmed_member(spec, key);
    return value.empty() ? fallback : value;
}

}  // namespace

std::string pipeline_run_lease_key(const Json& spec) {
    std::vector<std::string> sinks;
    if (const Json* nodes = member(spec, "nodes"); nodes && nodes->is_array())
        for (const Json& node : *nodes)
            if (std::string sink = trimmed_member(node, "sink_uri"); !sink.empty()) sinks.push_back(std::move(sink));
    // Sorting makes the key independent of node order and puts equal sinks side by side, which
    // std::unique needs. Sinks "b", "a" and " b " for dataset sales without a layer give
    // "sales|curated|a|b".
    std::sort(sinks.begin(), sinks.end());  // std::string compares bytes: no locale
    sinks.erase(std::unique(sinks.begin(), sinks.end()), sinks.end());
    std::string sink_field;
    for (const std::string& sink : sinks) sink_field += (sink_field.empty() ? "" : "|") + sink;
    return field_or(spec, "target_dataset_id", "_none") + "|" + field_or(spec, "target_layer", "curated") + "|" +
           (sinks.empty() ? "_no_sink" : sink_field);
}

}  // namespace varnoth::pipeline
