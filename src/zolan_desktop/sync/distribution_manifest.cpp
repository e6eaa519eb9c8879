/*
 * Gathers five kinds of metadata from the knowledge base, each through its own store with its own
 * limit, and writes them as one JSON document stamped with a format version and the time of
 * export. It only builds the text; saving or sending it is up to the caller.
 */
#include "sync/distribution_manifest.hpp"

#include "common/time.hpp"
#include "memory/catalog_store.hpp"
#include "memory/dq_rule_store.hpp"
#include "memory/pipeline_spec_store.hpp"
#include "memory/row_record.hpp"
#include "memory/scd_template_store.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::sync {

std::string export_distribution_manifest(const KnowledgeBase& kb) {
    using memory::records_to_json;
    Json datasets = records_to_json(memory::list_catalog_datasets(kb, std::nullopt, 500));
    Json assets = records_to_json(memory::list_published_assets(kb, std::nullopt, 500));
    Json specs = records_to_json(memory::list_pipeline_specs(kb, 500));
    Json rules = records_to_json(memory::list_dq_rules(kb, 500));
    Json templates = records_to_json(memory::list_scd_templates(kb, 200));
    // The lists are moved into the manifest and must not be used after this statement.
    const Json manifest = {{"version", 1},
                           {"generated_at", time::format_rfc3339_offset(time::now_instant())},
                           {"datasets", std::move(datasets)},
                           {"published_assets", std::move(assets)},
                           {"pipeline_specs", std::move(specs)},
                           {"dq_rules", std::move(rules)},
                           {"scd_templates", std::move(templates)}};
    // dump's default handling is strict: text that is not valid UTF-8 throws instead of being
    // altered.
    return manifest.dump(2);
}

}  // namespace varnoth::sync
