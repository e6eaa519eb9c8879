/*
 * Gathers the governance records into one JSON document, but only after every coverage entry has
 * passed the lineage test. The coverage list that passed is the one exported, so the gate and the
 * document agree. The other lists are read one after another, and the capture time is taken after
 * the last of them.
 */
#include "bi/governance_export.hpp"

#include "common/error.hpp"
#include "common/time.hpp"
#include "memory/catalog_store.hpp"
#include "memory/governance_store.hpp"
#include "memory/knowledge_base.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace varnoth::bi {

using memory::records_to_json;

Json export_governance_catalog(const KnowledgeBase& kb) {
    const auto coverage = memory::check_lineage_coverage(kb);
    std::string uncovered;
    std::size_t missing = 0;
    // The loop runs to the end instead of stopping at the first gap, so one error names every
    // asset to be dealt with.
    for (const auto& entry : coverage) {
        if (entry.has_publish_lineage) continue;
        // The separator depends on the count before its increment: the first id gets none, so ids
        // a and b give "a, b" and a count of 2. An empty coverage list leaves it at 0 and passes.
        uncovered += (missing++ ? ", " : "") + entry.asset_id;
    }
    if (missing > 0)
        throw InvalidInput(std::to_string(missing) + " asset(s) lack publish lineage \u2014 run pipelines first: " +
                           uncovered);

    Json datasets = records_to_json(memory::list_all_catalog_datasets_by_creation(kb));
    Json assignments = records_to_json(memory::list_dataset_policy_tags(kb, std::nullopt));
    Json transforms = records_to_json(memory::list_masking_transforms(kb, -1));
    Json grants = records_to_json(memory::list_acl_grants(kb, std::nullopt, std::nullopt));
    return Json{{"captured_at", time::format_rfc3339_offset(time::now_instant())},
                {"datasets", std::move(datasets)},
                {"policy_tag_assignments", std::move(assignments)},
                {"masking_transforms", std::move(transforms)},
                {"acl_grants", std::move(grants)},
                {"lineage_coverage", coverage}};
}

}  // namespace varnoth::bi
