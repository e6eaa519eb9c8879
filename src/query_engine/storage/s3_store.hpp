// An S3 (or S3-compatible) bucket over our HTTP client, signed with Signature Version 4, using
// path-style addressing (the bucket is the first path segment under the endpoint).
#pragma once
#include "query_engine/storage/object_store.hpp"

#include <optional>
#include <string>

namespace varnoth::storage {

struct S3ObjectStoreSettings {
    std::string bucket;
    std::string region;
    std::string access_key_id;
    std::string secret_access_key;
    std::optional<std::string> endpoint;  // an S3-compatible service's base URL
};

// Checks the settings (a usable endpoint: https, or http to loopback) and returns the handle.
// Without an endpoint in the settings, AWS_ENDPOINT_URL names one; otherwise the region's.
// Throws InvalidInput with "s3 build: <reason>".
ObjectStoreHandle build_s3_object_store(const S3ObjectStoreSettings& settings, const StoreTransport& transport = {});

}  // namespace varnoth::storage
