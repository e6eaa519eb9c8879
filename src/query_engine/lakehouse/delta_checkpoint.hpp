// The actions stored in a Delta checkpoint (Parquet files, one row per action), read by a
// sandboxed embedded session that may read nothing but those files. Only the members a replay
// uses are read (add.path and whether add.deletionVector is set, remove.path,
// metaData.schemaString), measured by the engine first and then a chunk of rows at a time.
#pragma once
#include "query_engine/lakehouse/delta_log.hpp"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace varnoth::lakehouse {

// The text one action may hold in the members read: a real path is a few hundred bytes, a schema
// string a few hundred kilobytes for a table of thousands of columns.
inline constexpr uint64_t kMaxCheckpointActionBytes = 8ull << 20;

// Applies the actions of every part, in part order and row order, to `state` as
// apply_delta_action applies a commit's. Throws Error "delta checkpoint {file}: {reason}": the
// engine's error, a part that declares more rows than it has bytes, an action holding more than
// kMaxCheckpointActionBytes, or a part whose members read come to more than decoded_size_limit
// of its size.
void apply_checkpoint_actions(DeltaReplayState& state, const std::vector<std::filesystem::path>& parts);

}  // namespace varnoth::lakehouse
