// The distribution manifest: the newest catalogue and pipeline metadata as one indented document.
#pragma once
#include <string>

namespace varnoth {
class KnowledgeBase;
}

namespace varnoth::sync {

// 500 each of datasets, assets, pipeline specs and DQ rules and 200 SCD templates, most recently
// updated first, as JSON text indented by two spaces.
std::string export_distribution_manifest(const KnowledgeBase& kb);

}  // namespace varnoth::sync
