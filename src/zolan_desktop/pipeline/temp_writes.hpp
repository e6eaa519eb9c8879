// Temporary writes of a dry run: one marker file under the workspace's temporary directory,
// recorded with its expiry, while the pipeline's run lease is held.
#pragma once
#include "common/time.hpp"
#include "memory/rows/run_target_rows.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace varnoth {
class KnowledgeBase;
}

namespace varnoth::pipeline {

using InstantClock = std::function<time::Instant()>;

// The stored pipeline must exist; `spec_json` (when given) replaces its text. Takes the lease
// under a "dra_" holder, writes "{artifact}.marker.json" (O_EXCL|O_NOFOLLOW), records it, and
// releases its own lease in every case. A failure after the marker was written removes it.
std::vector<memory::DryRunTempArtifactRow> execute_dry_run_temp_writes(const KnowledgeBase& kb,
                                                                       const std::string& pipeline_id,
                                                                       const std::optional<std::string>& spec_json,
                                                                       const InstantClock& clock = time::now_instant);

}  // namespace varnoth::pipeline
