// The lakehouse_catalog_configs rows, addressed by (workspace id, name). Writes run in one
// transaction and call `before_commit` just before committing, so the caller can settle the
// keychain and still leave nothing half-done when either side fails.
#pragma once
#include "memory/rows/lakehouse_catalog_rows.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace varnoth {

class KnowledgeBase;

namespace memory {

std::optional<LakehouseCatalogConfigRow> find_lakehouse_catalog_config(const KnowledgeBase& kb,
                                                                       const std::string& workspace_id,
                                                                       const std::string& name);
// All configurations of the workspace, by name in byte order.
std::vector<LakehouseCatalogConfigRow> list_lakehouse_catalog_configs(const KnowledgeBase& kb,
                                                                      const std::string& workspace_id);
// Inserts a new row, or updates kind, config_json, secret_ref and updated_at_ms of the row with
// that config_id (workspace, name and created_at_ms never change).
void write_lakehouse_catalog_config(const KnowledgeBase& kb, const LakehouseCatalogConfigRow& row, bool is_new,
                                    const std::function<void()>& before_commit);
// Deletes the row; the deleted row, or nothing when none matched.
std::optional<LakehouseCatalogConfigRow> delete_lakehouse_catalog_config(const KnowledgeBase& kb,
                                                                         const std::string& workspace_id,
                                                                         const std::string& name);

}  // namespace memory
}  // namespace varnoth
