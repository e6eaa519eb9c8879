// The one-time export of the stored semantic layer into YAML entity and metric files, one folder
// per schema signature (each shaped like a workspace's `semantic` folder). A marker in
// schema_meta makes every later call a no-op.
#pragma once
#include "common/json.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth {

class KnowledgeBase;

namespace semantic {

inline constexpr std::string_view kLegacyExportMarker = "index.legacy_yaml_export_done";

struct LegacyExportReport {
    std::vector<std::string> schema_signatures;
    std::uint64_t entities_written = 0;
    std::uint64_t metrics_written = 0;
    std::uint64_t orphan_joins = 0;
    std::vector<std::string> warnings;
    bool skipped_already_done = false;

    Json to_json() const;
};

// A relative output folder is taken from the working directory. Files stay inside it: a folder
// or temporary file on the way that is a symbolic link fails that signature.
LegacyExportReport export_legacy_semantic_to_yaml(const KnowledgeBase& kb, const std::filesystem::path& output_dir);

// ASCII letters and digits, "_", "-" and "." are kept; every other character (not byte) becomes
// "_"; an empty result, "." and ".." become "_unnamed_".
std::string sanitize_path_segment(std::string_view text);

// Writes through P with extension ".yaml.tmp" in the same folder, fsyncs, then renames over P.
void write_atomic(const std::filesystem::path& target, std::string_view text);

}  // namespace semantic
}  // namespace varnoth
