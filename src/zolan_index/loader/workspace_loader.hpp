// A semantic workspace folder read into records: P/semantic/{entities,metrics,dimensions}, one
// YAML file per record, keyed by the name inside the file.
#pragma once
#include "zolan_index/model/semantic_model.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <unordered_map>

namespace varnoth::zolan_index::loader {

struct Workspace {
    std::unordered_map<std::string, model::Entity> entities;
    std::unordered_map<std::string, model::Metric> metrics;
    std::unordered_map<std::string, model::SemanticDimension> dimensions;
};

// Throws IndexError; never returns part of a workspace. A missing P/semantic is an empty one.
Workspace load_workspace(const std::filesystem::path& path);

// True when the file name without its last extension equals the record name byte for byte.
bool file_stem_matches(const std::filesystem::path& file, const std::string& name);

nlohmann::ordered_json to_json(const Workspace& workspace);

}  // namespace varnoth::zolan_index::loader
