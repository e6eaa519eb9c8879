// Google credentials for pipeline runs on Dataproc targets: which credential document a target
// uses, an access token for the cloud-platform scope, and new batch ids. Nothing is cached: each
// call resolves the credential again and asks for a fresh token.
#pragma once
#include "run_target/target_configs.hpp"

#include <string>
#include <string_view>

namespace varnoth::run_target {

inline constexpr std::string_view kCloudPlatformScope = "https://www.googleapis.com/auth/cloud-platform";

// The target's key when it is not blank (as stored), else the file GOOGLE_APPLICATION_CREDENTIALS
// names, else $HOME/.config/gcloud/application_default_credentials.json. An empty HOME counts
// as unset. Throws InvalidInput with the source's message.
std::string resolve_gcp_credential_json(const DataprocTargetConfig& config);

// A bearer token from the service-account key (jwt-bearer grant) or the authorized user's
// refresh token, exchanged at the configured token endpoint. Throws Error.
std::string gcp_access_token(const DataprocTargetConfig& config);

// "{cleaned prefix}-{unix ms}-{six lower-case letters}"; the prefix keeps a-z, 0-9 and "-"
// ("_" becomes "-", upper case is lowered, anything else dropped), at most 40, "zolan" when empty.
std::string mint_batch_id(std::string_view prefix);

}  // namespace varnoth::run_target
