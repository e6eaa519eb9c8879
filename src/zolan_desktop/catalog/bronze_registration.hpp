// Bronze auto-registration: every table of the connected engine becomes a bronze dataset.
#pragma once
#include "common/json.hpp"
#include "query_engine/records.hpp"
#include "sessions/input_checks.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnoth {

class KnowledgeBase;
struct AppState;

namespace catalog {

struct AutoRegisterReport {
    std::vector<RegisteredBronzeDataset> registered;
    std::uint64_t already_present = 0;
    std::vector<std::string> errors;
    std::optional<std::string> profile_key;
    std::string engine_kind;

    Json to_json() const;
};

// Registers each table under its sanitized id. An id already held by a bronze dataset counts as
// present; one held by a dataset of another layer is reported in `errors` and left alone.
// `profile_config_json` is the active profile's public configuration, for the sink URIs.
AutoRegisterReport register_bronze_tables(const KnowledgeBase& kb, const SchemaInfo& schema,
                                          const std::string& engine_kind,
                                          const std::optional<std::string>& profile_key,
                                          const std::optional<std::string>& profile_config_json);

// The command's whole road: copies the engine, session and knowledge-base handles (no slot stays
// locked across the schema read or the writes), reads the schema, finds the active profile's
// configuration and registers the tables. With a client epoch, the tables of an engine installed
// since the page saw that epoch are not registered (the stale-session refusal).
AutoRegisterReport auto_register_bronze_from_active_engine(const AppState& app,
                                                           const std::optional<uint64_t>& client_epoch = std::nullopt);

}  // namespace catalog
}  // namespace varnoth
