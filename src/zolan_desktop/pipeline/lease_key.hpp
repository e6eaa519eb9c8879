// The run lease key: the write target a pipeline spec names, as one text compared for equality.
#pragma once
#include "common/json.hpp"

#include <string>

namespace varnoth::pipeline {

// "{target_dataset_id}|{target_layer}|{sinks}": each trimmed of Unicode white space, with
// "_none", "curated" and "_no_sink" when missing, not a string or blank; the sinks are the nodes'
// distinct trimmed `sink_uri` texts in byte order, joined by "|". Never fails.
std::string pipeline_run_lease_key(const Json& spec);

}  // namespace varnoth::pipeline
