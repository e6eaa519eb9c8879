// Saved profiles as engines: activation (the profile's engine becomes the active one), the
// engine cache behind direct queries on a profile, and direct queries themselves.
#pragma once
#include "common/json.hpp"
#include "sessions/guardrails.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnoth {

struct AppState;
class SecretStore;
class QueryEngine;

struct ActivateProfileResult {
    std::vector<std::string> tables;
    std::string engine_kind;  // the provider label ("postgres", "local" ...)
    std::string profile_key;
    std::string label;

    Json to_json() const;  // "tables", "engineKind", "profileKey", "label"
};

// Builds the profile's engine, caches it, makes it active, marks the profile used and refreshes
// the analytical session. Nothing changes when loading or building fails. A caller that names the
// workspace it asked in is refused once another workspace is active: profile keys are unique only
// within a workspace, so the active one's profile of that key is not the one asked for.
ActivateProfileResult activate_profile(const AppState& app, SecretStore& keychain, const std::string& profile_key,
                                       const std::optional<std::string>& workspace_id = std::nullopt);

// The cached engine of the profile when it was built from the profile as it is now (settings,
// workspace and secret), else a freshly built one that replaces the entry. A profile that is gone
// also loses its entry.
std::shared_ptr<QueryEngine> get_or_load_engine(const AppState& app, SecretStore& keychain,
                                                const std::string& profile_key);

// A direct query: on the profile's engine when a key is given, else on the active engine after
// the epoch check; logical views expanded for the engine's dialect. The capped result keeps its
// truncation flag and reason for back-end callers; the command passes on only the result.
// Failures: StaleSession, the loading messages, or Error "{code}: {message}".
CappedResult execute_direct_query(const AppState& app, SecretStore& keychain, const std::string& sql,
                                  const std::optional<std::string>& profile_key,
                                  const std::optional<uint64_t>& client_epoch);

}  // namespace varnoth
