// Staging a compiled script in the target's bucket before a Spark job is created from it: a
// Cloud Storage media upload for Dataproc, a signed S3 PUT for EMR Serverless. Bucket names are
// checked before any request (they become part of a host name or path that receives
// credentials); every request has a time limit. Staged objects are never deleted here.
#pragma once
#include "common/http_client.hpp"
#include "run_target/target_configs.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace varnoth::run_target {

// Sends one request that must succeed: no answer throws "{failure_prefix}: {reason}", a status
// outside 2xx throws "{status_prefix} {status}: {body}". A body that cannot be read throws
// "{body_prefix}: {reason}" when a prefix is given; otherwise it counts as empty.
http::Response send_or_throw(const http::Request& request, const std::string& failure_prefix,
                             const std::string& status_prefix, const std::optional<std::string>& body_prefix = {});

// "varnoth-scripts/{pipeline id}-{unix ms}.py"
std::string staged_script_name(std::string_view pipeline_id);

// Uploads `script` as `object_name` with the bearer token; returns "gs://{bucket}/{name}".
// Throws "GCS upload request failed: {}" or "GCS upload HTTP {status}: {body}".
std::string upload_script_to_gcs(const DataprocTargetConfig& config, const std::string& access_token,
                                 const std::string& object_name, const std::string& script);

// PUTs `script` under `key` in the staging bucket, signed for "s3" in the configured region;
// returns "s3://{bucket}/{key}". Throws the credentials' error, "S3 upload PUT failed: {}" or
// "S3 upload HTTP {status}: {body}".
std::string upload_script_to_s3(const EmrServerlessTargetConfig& config, const std::string& key,
                                const std::string& script);

}  // namespace varnoth::run_target
