// The insight catalog's one stored row (id 1): the last catalog built, with its schema signature.
#pragma once
#include <string>

namespace varnoth {
class KnowledgeBase;
}

namespace varnoth::memory {

// Replaces row 1 of insight_catalog; a payload over the metadata limit is refused and nothing stored.
void store_insight_catalog(const KnowledgeBase& kb, const std::string& payload, const std::string& signature);

}  // namespace varnoth::memory
