// The actions stored in a Delta checkpoint (Parquet files, one row per action), read by a
// sandboxed embedded session that may read nothing but those files.
#pragma once
#include "common/json.hpp"

#include <filesystem>
#include <vector>

namespace varnoth::lakehouse {

// One JSON object per row of every part, in part order ({"add": {...}, "remove": null, ...}),
// ready for apply_delta_actions. Throws Error "delta checkpoint {file}: {reason}".
std::vector<Json> read_checkpoint_actions(const std::vector<std::filesystem::path>& parts);

}  // namespace varnoth::lakehouse
