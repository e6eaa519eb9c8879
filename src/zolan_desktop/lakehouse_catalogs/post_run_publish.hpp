// Registering the table a pipeline run wrote, after the run succeeded: the pipeline's
// publish_target block names a catalog configuration and the table; the target dataset's sink
// gives the location; the run target gives the storage keys for a cloud sink. Every attempt ends
// in an outcome and writes exactly one line into the run's log; it never fails the run.
#pragma once
#include "common/json.hpp"
#include "identity/keychain.hpp"
#include "query_engine/lakehouse/lakehouse_catalog.hpp"
#include "query_engine/storage/object_store.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace varnoth {

class KnowledgeBase;

namespace lakehouse_catalogs {

struct PublishTargetSpec {
    std::string catalog_config_name;
    std::string catalog;  // may be empty
    std::string database;
    std::string table;
    std::string format;  // as written; iceberg, delta or parquet in any ASCII case
    std::optional<std::string> metadata_pointer;  // absent: discovered in storage

    // Strict: unknown, missing or repeated keys and wrong types are refused. Throws InvalidInput.
    static PublishTargetSpec from_json(const Json& value);
    // None when the document has no publish_target member (or is not an object). Throws
    // InvalidInput: "spec is not JSON: …", "publish_target deserialize: …",
    // "catalog_config_name must be non-empty", "database and table must be non-empty",
    // "unknown format `{}` (expected iceberg|delta|parquet)".
    static std::optional<PublishTargetSpec> parse_from_spec_json(std::string_view spec_json);
};

enum class PublishStage {
    SpecMalformed,
    PipelineNotFound,
    DatasetNotFound,
    StorageBuild,
    Discovery,
    CatalogConfigNotFound,
    CatalogPublish,
};
// "spec_malformed", "pipeline_not_found", …
std::string_view publish_stage_code(PublishStage stage);

struct NoPublishTarget {};
struct PublishSkipped {
    std::string reason;
};
struct PublishSucceeded {
    std::string table;  // dotted
    std::string pointer;
    std::string catalog_kind;
    std::optional<std::string> version_token;
};
struct PublishFailed {
    PublishStage stage;
    std::string message;
};
using PostRunPublishOutcome = std::variant<NoPublishTarget, PublishSkipped, PublishSucceeded, PublishFailed>;

struct RunLogLine {
    std::string level;
    std::string message;
    std::string detail_json;
};
RunLogLine format_log(const PostRunPublishOutcome& outcome);

// The object-key prefix of a storage URI ("s3://b/a/b//" gives "a/b", "/data/out/" "data/out").
std::string key_prefix_from_uri(std::string_view uri);

// The storage options (lakehouse.s3 or lakehouse.gcs) of a run target's settings, for a cloud URI.
Json adapt_run_target_config_to_lakehouse_block(const std::string& kind, const Json& config, const std::string& uri);

// A file under a table's metadata/ folder: its path below that folder and when it last changed.
struct MetadataFile {
    std::string path;
    std::optional<int64_t> modified_ms;
};
// The path of the newest Iceberg metadata file: the highest version number ("v10.metadata.json"
// and "00010-x.metadata.json" are 10), then the greatest name, then the latest change. None when
// no file is a metadata file.
std::optional<std::string> newest_iceberg_metadata(const std::vector<MetadataFile>& files);

PostRunPublishOutcome run_publish_resolution(const KnowledgeBase& kb, SecretStore& keychain,
                                             const std::string& workspace_id, const std::string& run_id);
// run_publish_resolution, then its line in the run's log (a failure to append is only logged).
PostRunPublishOutcome try_publish_after_run(const KnowledgeBase& kb, SecretStore& keychain,
                                            const std::string& workspace_id, const std::string& run_id);

// Makes runs call try_publish_after_run with the desktop keychain after every success.
void install_post_run_publish();

}  // namespace lakehouse_catalogs
}  // namespace varnoth
