// The one-way migration of legacy data contracts into ODCS semantic contracts, run at the end of
// every opening. Migrated rows are stamped and never read again.
#pragma once
#include "common/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnoth {

class KnowledgeBase;

namespace memory {

// One data_contracts row as the migration reads it, with its fallbacks applied.
struct LegacyContract {
    std::string contract_id;
    std::string dataset_id;
    std::string name;
    std::optional<std::string> owner;
    std::string column_expectations_json = "[]";
    std::string quality_thresholds_json = "[]";
    std::optional<std::int64_t> freshness_sla_minutes;
    std::string status = "active";
};

// ASCII-folded active, deprecated or retired; everything else is draft.
std::string canonical_status(std::string_view status);

// The URI without a "user:password@" part, so no secret is copied into a contract.
std::string strip_uri_userinfo(std::string_view uri);

// The ODCS document of a legacy contract. An absent or empty dataset URI counts as unknown; only
// object elements of the thresholds become quality rules (all of them stay in the extension).
Json build_odcs_from_legacy(const std::string& new_id, const LegacyContract& legacy,
                            const std::optional<std::string>& dataset_uri);

}  // namespace memory

// The number of legacy rows migrated in this pass. A new contract is inserted, never written over
// an existing one (only the stamp is retried then); a contract that still holds the earlier
// minimal document is rebuilt once with the full one. A row whose insert fails is reported on
// stderr and skipped; an unreadable legacy table counts as empty.
std::int64_t migrate_legacy_data_contracts(const KnowledgeBase& kb);

}  // namespace varnoth
