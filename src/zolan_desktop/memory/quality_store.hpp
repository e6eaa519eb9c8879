// Store operations of data quality: the stored data profile.
#pragma once
#include <string>

namespace varnoth {
class KnowledgeBase;
}

namespace varnoth::memory {

// Replaces row 1 of data_profile; a payload over the metadata limit is refused and nothing stored.
void store_data_profile(const KnowledgeBase& kb, const std::string& payload, const std::string& signature);

}  // namespace varnoth::memory
