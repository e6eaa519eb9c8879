// What grounding can draw on for one workspace, and emptying its evidence cache.
#pragma once
#include "common/json.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace varnoth {

class KnowledgeBase;

Json grounding_health(const std::shared_ptr<const KnowledgeBase>& kb, const std::string& workspace_id);
std::int64_t clear_evidence_cache(const KnowledgeBase& kb, const std::string& workspace_id);

}  // namespace varnoth
