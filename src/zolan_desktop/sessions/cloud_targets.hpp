// Where a bucket engine points, read from the connection dialog's bucket URI or from a saved
// profile's settings. Pure functions: no state, no I/O.
#pragma once
#include "common/json.hpp"

#include <optional>
#include <string>

namespace varnoth {

enum class CloudKind { S3, Gcs };

// A bucket URI as the configure command reads it.
struct BucketUriTarget {
    CloudKind cloud = CloudKind::S3;
    std::string bucket;                 // up to the first "/" after the scheme; may be empty
    std::optional<std::string> format;  // "csv", "json", "jsonl" or "parquet": one object, else a scope
    std::string table_name;             // the single object's stem with "-" as "_"
};

// "s3://", "gs://" or "gcs://" (exactly, case-sensitive) starts the URI; otherwise throws
// InvalidInput "Unsupported cloud scheme in URI: {}. Must start with s3:// or gs://".
BucketUriTarget parse_bucket_uri_target(const std::string& bucket_uri);

// The scope of a saved "lakehouse_aws" or "lakehouse_gcp" profile: "bucketUri"/"bucket_uri", else
// composed from "bucket" and "prefix". Throws InvalidInput "Invalid S3 URI: {}" or
// "Invalid GCS URI: {}" when the scope has the other cloud's scheme.
struct ProfileScope {
    std::string scope;
    std::string bucket;
};
ProfileScope profile_cloud_scope(const Json& config, CloudKind cloud);

}  // namespace varnoth
