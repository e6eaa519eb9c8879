// A Google Cloud Storage bucket over the JSON API of the service and our HTTP client, authorised
// with Google OAuth access tokens: a service-account key (JWT grant) or the application-default
// credentials of the machine.
#pragma once
#include "query_engine/google/google_auth.hpp"
#include "query_engine/storage/object_store.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace varnoth::storage {

inline constexpr std::string_view kGcsPublicEndpoint = "https://storage.googleapis.com";
inline constexpr std::string_view kGcsReadOnlyScope = "https://www.googleapis.com/auth/devstorage.read_only";

struct GcsObjectStoreSettings {
    std::string bucket;
    // The service-account key as JSON text, the path of a key file, or empty for the
    // application-default credentials. Surrounding white space is ignored.
    std::string service_account_input;
    std::optional<std::string> endpoint;  // the JSON API's base URL (an emulator)
};

// Where tokens come from; tests point the token endpoint at a fake and give a private environment.
struct GcsAuth {
    google::AuthEndpoints endpoints;
    google::Environment env = google::Environment::system();
};

// Reads and checks the credentials (a key file is read now) and returns the handle; no request is
// sent until the first call. Without an endpoint in the settings, STORAGE_EMULATOR_HOST names one.
// Throws InvalidInput with "gcs build: <reason>", which never quotes the key.
ObjectStoreHandle build_gcs_object_store(const GcsObjectStoreSettings& settings, const StoreTransport& transport = {},
                                         const GcsAuth& auth = {});

}  // namespace varnoth::storage
