// Named lakehouse catalog configurations of a workspace: settings in the knowledge base, the
// secret in the keychain (service "{application id}.lakehouse_catalogs", account
// "{workspace_id}/{config_id}", kept in the row's secret_ref). Credential members sent inside
// config_json are moved into that entry too, so no stored row and no answer carries a secret;
// resolution for publishing merges them back.
#pragma once
#include "identity/keychain.hpp"
#include "memory/rows/lakehouse_catalog_rows.hpp"

#include <optional>
#include <string>
#include <vector>

namespace varnoth {

class KnowledgeBase;

namespace lakehouse_catalogs {

std::string keychain_service();

// The config_id. Validates name, kind and JSON before touching anything; the keychain is written
// before the row commits and put back when the row write fails.
std::string upsert_catalog_config(const KnowledgeBase& kb, SecretStore& keychain,
                                  const memory::UpsertLakehouseCatalogConfigArgs& args);

std::optional<memory::LakehouseCatalogConfigRow> get_catalog_config(const KnowledgeBase& kb,
                                                                    const std::string& workspace_id,
                                                                    const std::string& name);
std::vector<memory::LakehouseCatalogConfigRow> list_catalog_configs(const KnowledgeBase& kb,
                                                                    const std::string& workspace_id);

// Drops the row, then forgets its secret (a keychain failure there is only logged). False when
// no configuration has that name.
bool delete_catalog_config(const KnowledgeBase& kb, SecretStore& keychain, const std::string& workspace_id,
                           const std::string& name);

struct ResolvedCatalogConfig {
    std::string kind;         // as stored
    std::string config_json;  // compact, with the secret merged in
};

// Nothing when no configuration has that name. Fails when the stored settings are not JSON or
// the secret its secret_ref names cannot be read.
std::optional<ResolvedCatalogConfig> resolve_catalog_config_for_publish(const KnowledgeBase& kb,
                                                                        SecretStore& keychain,
                                                                        const std::string& workspace_id,
                                                                        const std::string& name);

}  // namespace lakehouse_catalogs
}  // namespace varnoth
