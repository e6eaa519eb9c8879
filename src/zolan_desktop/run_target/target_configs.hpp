// The configuration documents of the cloud run targets and their readers. Each reader takes the
// stored config_json text and returns the kind's record, or throws InvalidInput with the first
// problem it meets (JSON syntax, then `configured`, then the keys in order). Values are taken as
// stored: no trimming, no case folding.
#pragma once
#include "common/json.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace varnoth::run_target {

inline constexpr std::string_view kLocalStub = "local_stub";
inline constexpr std::string_view kAwsGlue = "aws_glue";
inline constexpr std::string_view kAwsEmrServerless = "aws_emr_serverless";
inline constexpr std::string_view kGcpDataproc = "gcp_dataproc";
inline constexpr std::string_view kGcpBigQuery = "gcp_bigquery";
// The seeded target over local files runs on this machine, as the local one does.
inline constexpr std::string_view kLocalFiles = "local_filesystem";

// Whether a run on a target of `kind` is executed here rather than submitted to a service.
inline bool runs_locally(std::string_view kind) { return kind == kLocalStub || kind == kLocalFiles; }

struct EmrServerlessTargetConfig {
    std::string region;
    std::string application_id;
    std::string execution_role_arn;
    std::string s3_staging_bucket;
    std::optional<std::string> access_key_id;
    std::optional<std::string> secret_access_key;
    std::optional<std::string> session_token;
    std::optional<std::string> name;
    std::optional<Json> configuration_overrides;
};

struct DataprocTargetConfig {
    std::string project_id;
    std::string region;
    std::string staging_bucket;
    std::string service_account_key_json;
    std::string batch_id_prefix = "zolan";
};

struct GlueTargetConfig {
    std::string region;
    std::string job_name;
    std::map<std::string, std::string> arguments;
};

struct BigQueryTargetConfig {
    std::string project_id;
    std::string dataset_id;
    std::string service_account_key_json;
};

EmrServerlessTargetConfig parse_emr_serverless_config(std::string_view config_json);
DataprocTargetConfig parse_dataproc_config(std::string_view config_json);
GlueTargetConfig parse_glue_config(std::string_view config_json);
BigQueryTargetConfig parse_bigquery_config(std::string_view config_json);

// Parses a document that may hold secrets. A syntax error is thrown as InvalidInput naming the
// position and the kind of error only: the parser's own text quotes what it last read, which may
// be part of a key.
Json parse_secret_json(std::string_view text);

}  // namespace varnoth::run_target
