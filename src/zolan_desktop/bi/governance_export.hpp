// The governance catalogue export: datasets, tag assignments, masking transforms and grants with
// the lineage coverage, refused while any published asset lacks publish lineage. The records are
// documentation: nothing in the system applies or enforces them.
#pragma once
#include "common/json.hpp"

namespace varnoth {
class KnowledgeBase;
}

namespace varnoth::bi {

Json export_governance_catalog(const KnowledgeBase& kb);

}  // namespace varnoth::bi
