// Lake provisioning: one catalog dataset per zone below a base URI, and the request recorded as
// applied in the workspace's memory facts. Nothing is created in storage.
#pragma once
#include "catalog/catalog_inputs.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace varnoth {

class KnowledgeBase;

namespace catalog {

// `base` without its trailing "/", then "/" and `part` trimmed and without leading "/"; the base
// alone when nothing is left of `part`.
std::string uri_join(std::string_view base, std::string_view part);

// Upserts "{prefix}_{zone}" for each non-blank zone (bronze, silver, gold when none are given);
// re-provisioning resets those datasets. The rows in zone order.
std::vector<memory::CatalogDatasetRow> lake_provision(const KnowledgeBase& kb, const LakeProvisionInput& input);

}  // namespace catalog
}  // namespace varnoth
