/*
 * Writes the catalog rows for a lake's zones and then records the request. The dataset upserts
 * share one connection and one transaction, and the audit fact follows only after the commit, so a
 * fact that cannot be written does not undo the datasets.
 */
#include "catalog/lake_provision.hpp"

#include "catalog/best_effort.hpp"
#include "common/error.hpp"
#include "common/unicode_text.hpp"
#include "memory/catalog_store.hpp"
#include "memory/connection.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/workspace_docs_store.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::catalog {

std::string uri_join(std::string_view base, std::string_view part) {
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    std::string_view rest = text::trim(part);
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    if (rest.empty()) return std::string(base);
    return std::string(base) + "/" + std::string(rest);
}

std::vector<memory::CatalogDatasetRow> lake_provision(const KnowledgeBase& kb, const LakeProvisionInput& in) {
    if (text::trim(in.request_id).empty())
        throw InvalidInput("lake_provision requires a non-empty request_id (HITL idempotency / audit correlation).");
    // The defaults replace only an empty list. A list holding nothing but blanks is used as given
    // and writes no dataset.
    const std::vector<std::string> zones =
        in.zones.empty() ? std::vector<std::string>{"bronze", "silver", "gold"} : in.zones;
    const std::string prefix(text::trim(in.dataset_prefix));

    std::vector<memory::CatalogDatasetRow> rows;
    {
        auto conn = kb.acquire();
        // An upsert that throws leaves this block before the commit, so the zones are not
        // committed one by one.
        memory::Transaction tx(*conn);
        for (const std::string& given : zones) {
            const std::string zone(text::trim(given));
            if (zone.empty()) continue;
            memory::CatalogDatasetInput dataset;
            // Prefix "sales" and zone "gold" give the id "sales_gold" and the name "sales gold".
            dataset.dataset_id = prefix + "_" + zone;
            dataset.name = prefix + " " + zone;
            dataset.layer = zone;
            dataset.sink_uri = uri_join(in.base_uri, zone);
            dataset.warehouse_uri = in.base_uri;
            dataset.open_table_format = "raw";
            // Provisioning again is an edit of the zone's dataset as it is stored now.
            if (const auto stored = memory::get_catalog_dataset(*conn, dataset.dataset_id))
                dataset.version = stored->version;
            rows.push_back(memory::upsert_catalog_dataset(*conn, dataset));
        }
        tx.commit();
    }

    Json evidence = Json::object();
    evidence["requestId"] = in.request_id;
    // Records the zones as they were sent, so a request that relied on the defaults shows an empty
    // list.
    evidence["zones"] = in.zones;
    evidence["baseUri"] = in.base_uri;
    evidence["datasetPrefix"] = in.dataset_prefix;
    const std::string workspace_id = kb.get_active_workspace_id();
    best_effort("lake_provision memory fact", [&] {
        memory::upsert_workspace_memory_fact(kb, workspace_id, "lake_provision", "req:" + in.request_id, "applied",
                                             "lake_provision", evidence.dump(), std::nullopt);
    });
    return rows;
}

}  // namespace varnoth::catalog
