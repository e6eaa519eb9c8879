/*
 * Turns a bucket URI or a saved profile's settings into a cloud, a bucket and either a single
 * object or a scope. Both entry points split the scheme off first and take the bucket from what
 * follows, so they agree on what a valid URI is. They differ in what they accept: the dialog's URI
 * chooses its own cloud, while a profile's must match the cloud the caller names.
 */
#include "sessions/cloud_targets.hpp"

#include "common/error.hpp"
#include "query_engine/storage/object_format.hpp"
#include "query_engine/storage/object_location.hpp"
#include "sessions/profile_engines.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

namespace {

// Without a "/" find gives npos and the whole rest is the bucket: "sales/raw/a.csv" and "sales"
// both give "sales".
std::string bucket_of(std::string_view rest) { return std::string(rest.substr(0, rest.find('/'))); }

// `rest` points into the string that was split, so that string must stay alive and unchanged while
// the split is in use.
struct SchemeSplit {
    CloudKind cloud;
    std::string_view rest;  // after "://"
};

// The cloud of a URI by its exact scheme prefix, and what follows it.
std::optional<SchemeSplit> split_scheme(std::string_view uri) {
    const auto rest = storage::strip_bucket_scheme(uri);
    if (!rest) return std::nullopt;
    return SchemeSplit{uri.starts_with("s3://") ? CloudKind::S3 : CloudKind::Gcs, *rest};
}

}  // namespace

BucketUriTarget parse_bucket_uri_target(const std::string& bucket_uri) {
    const auto split = split_scheme(bucket_uri);
    if (!split) throw InvalidInput("Unsupported cloud scheme in URI: " + bucket_uri + ". Must start with s3:// or gs://");
    const std::string_view rest = split->rest;
    BucketUriTarget target;
    target.cloud = split->cloud;
    target.bucket = bucket_of(rest);

    target.format = storage::detect_format(bucket_uri);
    if (target.format) {
        const size_t slash = rest.rfind('/');
        const std::string_view file = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
        target.table_name = std::string(file.substr(0, file.find('.')));
        for (char& c : target.table_name)
            if (c == '-') c = '_';
    }
    return target;
}

ProfileScope profile_cloud_scope(const Json& config, CloudKind cloud) {
    const bool gcs = cloud == CloudKind::Gcs;
    ProfileScope result;
    result.scope = first_config_string(config, {"bucketUri", "bucket_uri"});
    if (result.scope.empty()) {
        const std::string bucket = first_config_string(config, {"bucket"});
        std::string prefix = first_config_string(config, {"prefix"});
        // Leading slashes go so that the join below adds exactly one: "//raw/2024" becomes
        // "raw/2024". A prefix of slashes only is erased whole, since npos as the count removes
        // everything, and the scope is then the bare bucket.
        prefix.erase(0, prefix.find_first_not_of('/'));
        result.scope = std::string(gcs ? "gs://" : "s3://") + bucket + (prefix.empty() ? "" : "/" + prefix);
    }
    const auto split = split_scheme(result.scope);
    if (!split || split->cloud != cloud)
        throw InvalidInput(std::string(gcs ? "Invalid GCS URI: " : "Invalid S3 URI: ") + result.scope);
    result.bucket = bucket_of(split->rest);
    return result;
}

}  // namespace varnoth
