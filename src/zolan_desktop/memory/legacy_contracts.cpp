#include "memory/legacy_contracts.hpp"

#include "common/json.hpp"
#include "memory/knowledge_base.hpp"

#include <nlohmann/json.hpp>

#include <iostream>
#include <vector>

namespace varnoth {

namespace {

struct LegacyContract {
    std::string contract_id;
    std::string dataset_id;
    std::string name;
    std::optional<std::string> owner;
    std::string status;
};

// Only the four statuses the semantic contract store accepts come out.
std::string canonical_status(std::string status) {
    for (char& ch : status)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (status == "active" || status == "deprecated" || status == "retired") return status;
    return "draft";
}

// The smallest ODCS v3 document that names the contract and marks it as migrated; the contracts
// feature carries the legacy expectations and thresholds over in full.
std::string build_odcs_from_legacy(const std::string& id, const LegacyContract& legacy) {
    Json doc = Json::object();
    doc["apiVersion"] = "v3.0.0";
    doc["kind"] = "DataContract";
    doc["id"] = id;
    doc["name"] = legacy.name;
    doc["version"] = "1.0.0";
    doc["status"] = canonical_status(legacy.status);
    doc["customProperties"] = Json::array({Json{{"property", "varnoth_migrated_from_data_contract"}, {"value", true}}});
    return doc.dump();
}

std::optional<std::string> optional_text(const memory::Statement& row, std::string_view column) {
    if (row.is_null(column)) return std::nullopt;
    return row.text(column);
}

std::vector<LegacyContract> unmigrated_rows(memory::Connection& conn) {
    std::vector<LegacyContract> rows;
    auto stmt = conn.query(
        "SELECT contract_id, dataset_id, name, owner, status FROM data_contracts "
        "WHERE migrated_to_semantic_contract_id IS NULL");
    while (stmt.next()) {
        LegacyContract c;
        c.contract_id = stmt.text("contract_id");
        c.dataset_id = stmt.text("dataset_id");
        c.name = stmt.is_null("name") ? c.contract_id : stmt.text("name");
        c.owner = optional_text(stmt, "owner");
        c.status = stmt.is_null("status") ? "active" : stmt.text("status");
        rows.push_back(std::move(c));
    }
    return rows;
}

}  // namespace

std::int64_t migrate_legacy_data_contracts(const KnowledgeBase& kb) {
    auto conn = kb.acquire();
    std::vector<LegacyContract> rows;
    try {
        rows = unmigrated_rows(*conn);
    } catch (const Error&) {
        return 0;  // a legacy table that cannot be read counts as empty
    }

    std::int64_t migrated = 0;
    for (const LegacyContract& legacy : rows) {
        if (legacy.contract_id.empty() || legacy.dataset_id.empty()) continue;
        std::string id = "sc_from_dc_" + legacy.contract_id;
        try {
            conn->execute(
                "INSERT INTO semantic_contracts (id, dataset_id, version, status, name, odcs_json, created_by, updated_at) "
                "VALUES (?1, ?2, '1.0.0', ?3, ?4, ?5, ?6, strftime('%Y-%m-%dT%H:%M:%SZ','now')) "
                "ON CONFLICT(id) DO UPDATE SET dataset_id = excluded.dataset_id, status = excluded.status, "
                "name = excluded.name, odcs_json = excluded.odcs_json, updated_at = excluded.updated_at",
                {id, legacy.dataset_id, canonical_status(legacy.status), legacy.name,
                 build_odcs_from_legacy(id, legacy), legacy.owner});
        } catch (const Error& e) {
            std::cerr << "[contracts/legacy_migration] failed to migrate contract " << legacy.contract_id << ": "
                      << e.what() << "\n";
            continue;
        }
        try {
            conn->execute("UPDATE data_contracts SET migrated_to_semantic_contract_id = ?1 WHERE contract_id = ?2",
                          {id, legacy.contract_id});
        } catch (const Error&) {
            // Unstamped: the next opening migrates it again, updating the same contract.
        }
        ++migrated;
    }
    return migrated;
}

}  // namespace varnoth
