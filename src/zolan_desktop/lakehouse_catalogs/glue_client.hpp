// The settings of an AWS Glue Data Catalog and the client built from them: every call is an AWS
// JSON 1.1 request signed with the settings' static key pair (never the machine's), sent to the
// configured endpoint or the region's Glue endpoint, with CatalogId added when one is configured.
#pragma once
#include "common/json.hpp"
#include "run_target/aws_json_call.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace varnoth::lakehouse_catalogs {

struct GlueCatalogConfig {
    std::string region;
    std::string access_key_id;
    std::string secret_access_key;
    std::optional<std::string> session_token;
    std::optional<std::string> endpoint;
    std::optional<std::string> catalog_id;

    // Strict: missing or repeated keys and wrong types are errors naming the key; other keys are
    // ignored. Values are kept exactly as sent.
    static GlueCatalogConfig from_json(const Json& value);
    static GlueCatalogConfig from_json_text(std::string_view text);
};

class GlueClient {
public:
    // With a non-empty endpoint any region text only names the signing region; otherwise the
    // region must be an AWS region ("invalid AWS region: {region}", InvalidInput).
    static GlueClient build(const GlueCatalogConfig& config);

    // One Glue operation within `timeout`; `input` gets CatalogId first when one is configured.
    // Throws run_target::AwsServiceError for an error answer, Error for any other failure.
    Json call(const std::string& operation, Json input,
              std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

private:
    GlueClient(run_target::AwsJsonTarget target, std::optional<std::string> catalog_id)
        : target_(std::move(target)), catalog_id_(std::move(catalog_id)) {}

    run_target::AwsJsonTarget target_;
    std::optional<std::string> catalog_id_;
};

}  // namespace varnoth::lakehouse_catalogs
