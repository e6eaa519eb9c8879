// The two workspace commands' work: load, hash and validate a folder; recompute its root and
// append it to the root history.
#pragma once
#include "common/json.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace varnoth {

struct AppState;

// {"snapshot": {"workspace", "root"}, "validation": {"issues"}}; throws on a load failure.
Json load_semantic_workspace_snapshot(const std::string& workspace_root_path);

// Checks both hex values before any file is read. Without a knowledge base the root is returned
// unstored. `now_secs` is the history row's time.
Json recompute_and_persist_workspace_root(const AppState& app, const std::string& workspace_id,
                                          const std::string& workspace_root_path,
                                          const std::optional<std::string>& catalog_root_hex,
                                          const std::optional<std::string>& index_meta_hex, std::int64_t now_secs);

}  // namespace varnoth
