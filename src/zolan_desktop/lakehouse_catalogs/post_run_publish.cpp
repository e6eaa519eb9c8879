#include "lakehouse_catalogs/post_run_publish.hpp"

#include "common/json_describe.hpp"
#include "common/json_optional.hpp"
#include "common/log.hpp"
#include "common/unicode_text.hpp"
#include "identity/desktop_keychain.hpp"
#include "lakehouse_catalogs/catalog_configs.hpp"
#include "lakehouse_catalogs/catalog_rest.hpp"
#include "lakehouse_catalogs/cloud_access.hpp"
#include "lakehouse_catalogs/publishing.hpp"
#include "memory/catalog_store.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/pipeline_run_store.hpp"
#include "memory/pipeline_spec_store.hpp"
#include "query_engine/record_reading.hpp"
#include "query_engine/storage/object_location.hpp"
#include "run_target/run_targets.hpp"
#include "runs/post_run_publish.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <climits>
#include <filesystem>
#include <tuple>

namespace varnoth::lakehouse_catalogs {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMetadataSuffix = ".metadata.json";

// Ends the attempt with an outcome; every step below either continues or throws one of these.
struct Stop {
    PostRunPublishOutcome outcome;
};

[[noreturn]] void fail(PublishStage stage, const std::string& message) { throw Stop{PublishFailed{stage, message}}; }

std::string trim_trailing_slashes(std::string text) {
    while (text.ends_with('/')) text.pop_back();
    return text;
}

std::string trim_slashes(std::string_view text) {
    while (text.starts_with('/')) text.remove_prefix(1);
    return trim_trailing_slashes(std::string(text));
}

bool is_local_sink(const std::string& uri) {
    return (uri.size() >= 7 && uri.starts_with("file://")) || uri.starts_with("/");
}

// The version a metadata file's name carries: "v12.metadata.json", "00012-ab.metadata.json".
std::optional<uint64_t> metadata_version(std::string_view name) {
    std::string_view stem = name.substr(0, name.size() - kMetadataSuffix.size());
    if (stem.starts_with('v')) stem.remove_prefix(1);
    uint64_t version = 0;
    const auto [end, ec] = std::from_chars(stem.data(), stem.data() + stem.size(), version);
    if (ec != std::errc() || end == stem.data()) return std::nullopt;
    return version;
}

// Every regular file under `dir` (and only there: links are not followed out), relative to it.
std::vector<MetadataFile> local_files_under(const fs::path& dir) {
    std::vector<MetadataFile> files;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return files;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
        const auto written = std::chrono::file_clock::to_sys(it->last_write_time(ec));
        files.push_back({fs::relative(it->path(), dir).string(),
                         std::chrono::duration_cast<std::chrono::milliseconds>(written.time_since_epoch()).count()});
    }
    if (ec) throw Error(ec.message());
    return files;
}

// The metadata file to register: "{location}/metadata/{its path under metadata/}".
std::string discover_latest_iceberg_metadata(const storage::ObjectStoreHandle& store, const std::string& location,
                                             const std::string& key_prefix) {
    const std::string trimmed = trim_slashes(key_prefix);
    const std::string prefix = trimmed.empty() ? "metadata/" : trimmed + "/metadata/";
    std::vector<MetadataFile> under;
    try {
        if (!store) {
            under = local_files_under(fs::path("/") / prefix);
        } else {
            const std::string folder = storage::parse_object_path(prefix);
            store->list(folder, [&](const storage::ObjectInfo& object) {
                if (!object.key.starts_with(prefix)) return storage::Listed::passed;
                under.push_back({object.key.substr(prefix.size()), object.last_modified_ms});
                return storage::Listed::kept;
            });
        }
    } catch (const InvalidInput& e) {
        throw Error("invalid metadata prefix `" + prefix + "`: " + e.what());
    } catch (const std::exception& e) {
        throw Error(std::string("list metadata/ failed: ") + failure_text(e));
    }
    const auto newest = newest_iceberg_metadata(under);
    if (!newest) throw Error("no Iceberg metadata.json under " + location + "/metadata/");
    return location + "/metadata/" + *newest;
}

storage::ObjectStoreHandle cloud_store(const KnowledgeBase& kb, SecretStore& keychain, const std::string& run_target_id,
                                       const std::string& sink_uri) {
    std::optional<memory::RunTargetRow> target;
    try {
        target = run_target::get_run_target(kb, keychain, run_target_id);
    } catch (const std::exception& e) {
        throw Error(std::string("get_run_target: ") + e.what());
    }
    if (!target) throw Error("run_target " + run_target_id + " not found");
    Json config;
    try {
        config = parse_json_text(target->config_json);
    } catch (const Error& e) {
        throw Error(std::string("run_target.config_json parse: ") + e.what());
    }
    return build_object_store_for_cloud_uri(sink_uri,
                                            adapt_run_target_config_to_lakehouse_block(target->kind, config, sink_uri));
}

PostRunPublishOutcome resolve(const KnowledgeBase& kb, SecretStore& keychain, const std::string& workspace_id,
                              const std::string& run_id) {
    std::optional<memory::PipelineRunRow> run;
    try {
        run = memory::get_pipeline_run(kb, run_id);
    } catch (const std::exception& e) {
        fail(PublishStage::PipelineNotFound, std::string("get_pipeline_run: ") + e.what());
    }
    if (!run) fail(PublishStage::PipelineNotFound, "pipeline_run " + run_id + " not found");
    std::optional<memory::PipelineSpecRow> spec;
    try {
        spec = memory::get_pipeline_spec(kb, run->pipeline_id);
    } catch (const std::exception& e) {
        fail(PublishStage::PipelineNotFound, std::string("get_pipeline_spec: ") + e.what());
    }
    if (!spec) fail(PublishStage::PipelineNotFound, "pipeline_spec " + run->pipeline_id + " not found");

    std::optional<PublishTargetSpec> target;
    try {
        target = PublishTargetSpec::parse_from_spec_json(spec->spec_json);
    } catch (const Error& e) {
        fail(PublishStage::SpecMalformed, e.what());
    }
    if (!target) return NoPublishTarget{};
    const Json document = parse_json_text(spec->spec_json);
    const auto dataset_member = document.find("target_dataset_id");
    if (dataset_member == document.end() || !dataset_member->is_string())
        return PublishSkipped{"spec has no target_dataset_id; nothing to publish"};
    const std::string dataset_id = dataset_member->get<std::string>();
    std::optional<memory::CatalogDatasetRow> dataset;
    try {
        dataset = memory::get_catalog_dataset(kb, dataset_id);
    } catch (const std::exception&) {
    }
    if (!dataset) fail(PublishStage::DatasetNotFound, "catalog_datasets row " + dataset_id + " not found");

    const std::string& sink_uri = dataset->sink_uri;
    if (text::trim(sink_uri).empty()) return PublishSkipped{"dataset " + dataset_id + " has no sink_uri yet; cannot publish"};
    const bool local = is_local_sink(sink_uri);
    // A local sink is read from this machine's disk: no run target is needed for it.
    if (!local && !run->run_target_id)
        return PublishSkipped{"pipeline_run has no run_target_id; cannot resolve storage credentials"};
    storage::ObjectStoreHandle store;
    if (!local) {
        try {
            store = cloud_store(kb, keychain, *run->run_target_id, sink_uri);
        } catch (const std::exception& e) {
            fail(PublishStage::StorageBuild, e.what());
        }
    }
    const std::string key_prefix = key_prefix_from_uri(sink_uri);

    std::optional<ResolvedCatalogConfig> config;
    try {
        config = resolve_catalog_config_for_publish(kb, keychain, workspace_id, target->catalog_config_name);
    } catch (const std::exception& e) {
        fail(PublishStage::CatalogConfigNotFound, std::string("resolve catalog config: ") + e.what());
    }
    if (!config)
        fail(PublishStage::CatalogConfigNotFound, "no lakehouse_catalog_configs row named `" +
                                                      target->catalog_config_name + "` in workspace `" + workspace_id +
                                                      "`");
    const auto kind = parse_catalog_kind(config->kind);
    if (!kind) fail(PublishStage::CatalogConfigNotFound, "unknown catalog kind `" + config->kind + "`");
    std::unique_ptr<lakehouse::LakehouseCatalog> catalog;
    try {
        catalog = build_catalog(*kind, config->config_json);
    } catch (const std::exception& e) {
        fail(PublishStage::CatalogPublish, e.what());
    }
    const auto format = lakehouse::parse_table_format(target->format);
    if (!format) fail(PublishStage::SpecMalformed, "unknown publish format `" + target->format + "`");

    const std::string location = trim_trailing_slashes(sink_uri);
    std::string pointer;
    if (target->metadata_pointer) pointer = *target->metadata_pointer;
    else if (*format == lakehouse::LakehouseTableFormat::Delta) pointer = location + "/_delta_log";
    else if (*format == lakehouse::LakehouseTableFormat::Parquet) pointer = location;
    else {
        try {
            pointer = discover_latest_iceberg_metadata(store, location, key_prefix);
        } catch (const std::exception& e) {
            fail(PublishStage::Discovery, e.what());
        }
    }

    lakehouse::LakehouseTableSpec table;
    table.id = {target->catalog, target->database, target->table};
    table.format = *format;
    table.storage_uri = location;
    table.metadata_pointer = pointer;
    try {
        const auto ref = catalog->register_table(table);
        return PublishSucceeded{ref.id.render_dotted(), ref.metadata_pointer, std::string(catalog->kind()),
                                ref.version_token};
    } catch (const std::exception& e) {
        fail(PublishStage::CatalogPublish, e.what());
    }
}

}  // namespace

PublishTargetSpec PublishTargetSpec::from_json(const Json& value) {
    static const record_reading::RecordShape shape{
        "PublishTargetSpec",
        {"catalog_config_name", "catalog", "database", "table", "format", "metadata_pointer"},
        {true, false, true, true, true, false}};
    if (value.is_object())
        for (const auto& [key, member] : value.items())
            if (!record_reading::is_repeat_mark(key) &&
                std::find(shape.fields.begin(), shape.fields.end(), key) == shape.fields.end())
                throw InvalidInput("unknown field `" + key +
                                   "`, expected one of `catalog_config_name`, `catalog`, `database`, `table`, "
                                   "`format`, `metadata_pointer`");
    PublishTargetSpec spec;
    record_reading::read_record(value, shape, [&](std::size_t i, const Json& v) {
        switch (i) {
            case 0: spec.catalog_config_name = record_reading::read_string(v); break;
            case 1: spec.catalog = v.is_null() ? "" : record_reading::read_string(v); break;
            case 2: spec.database = record_reading::read_string(v); break;
            case 3: spec.table = record_reading::read_string(v); break;
            case 4: spec.format = record_reading::read_string(v); break;
            case 5: spec.metadata_pointer = record_reading::read_optional_string(v); break;
        }
    });
    return spec;
}

std::optional<PublishTargetSpec> PublishTargetSpec::parse_from_spec_json(std::string_view spec_json) {
    try {
        parse_json_text(spec_json);  // depth-limited, with the decoder's own messages
    } catch (const Error& e) {
        throw InvalidInput(std::string("spec is not JSON: ") + e.what());
    }
    const Json document = record_reading::parse_marking_repeated_keys(spec_json);
    if (!document.is_object()) return std::nullopt;
    const auto block = document.find("publish_target");
    if (block == document.end()) return std::nullopt;
    PublishTargetSpec spec;
    try {
        spec = from_json(*block);
    } catch (const std::exception& e) {
        throw InvalidInput(std::string("publish_target deserialize: ") + e.what());
    }
    if (text::trim(spec.catalog_config_name).empty()) throw InvalidInput("catalog_config_name must be non-empty");
    if (text::trim(spec.database).empty() || text::trim(spec.table).empty())
        throw InvalidInput("database and table must be non-empty");
    if (!lakehouse::parse_table_format(spec.format))
        throw InvalidInput("unknown format `" + spec.format + "` (expected iceberg|delta|parquet)");
    return spec;
}

std::string_view publish_stage_code(PublishStage stage) {
    switch (stage) {
        case PublishStage::SpecMalformed: return "spec_malformed";
        case PublishStage::PipelineNotFound: return "pipeline_not_found";
        case PublishStage::DatasetNotFound: return "dataset_not_found";
        case PublishStage::StorageBuild: return "storage_build";
        case PublishStage::Discovery: return "discovery";
        case PublishStage::CatalogConfigNotFound: return "catalog_config_not_found";
        case PublishStage::CatalogPublish: return "catalog_publish";
    }
    return "catalog_publish";
}

RunLogLine format_log(const PostRunPublishOutcome& outcome) {
    if (std::holds_alternative<NoPublishTarget>(outcome))
        return {"debug", "publish_skipped: no publish_target on spec", "{}"};
    if (const auto* skipped = std::get_if<PublishSkipped>(&outcome))
        return {"info", "publish_skipped: " + skipped->reason, Json({{"reason", skipped->reason}}).dump()};
    if (const auto* done = std::get_if<PublishSucceeded>(&outcome)) {
        const Json detail = {{"event", "publish_succeeded"},
                             {"table", done->table},
                             {"pointer", done->pointer},
                             {"catalog_kind", done->catalog_kind},
                             {"version_token", or_null(done->version_token)}};
        return {"info", "publish_succeeded: " + done->table + " \u2192 " + done->pointer + " (" + done->catalog_kind + ")",
                detail.dump()};
    }
    const auto& failed = std::get<PublishFailed>(outcome);
    const std::string code(publish_stage_code(failed.stage));
    const Json detail = {{"event", "publish_failed"}, {"kind", code}, {"error", failed.message}};
    return {"error", "publish_failed (" + code + "): " + failed.message,
            detail.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

std::string key_prefix_from_uri(std::string_view uri) {
    if (const auto rest = storage::strip_bucket_scheme(uri)) {
        const size_t slash = rest->find('/');
        return slash == std::string_view::npos ? "" : trim_trailing_slashes(std::string(rest->substr(slash + 1)));
    }
    if (uri.starts_with("file://")) return trim_slashes(uri.substr(7));
    return trim_slashes(uri);
}

Json adapt_run_target_config_to_lakehouse_block(const std::string& kind, const Json& config, const std::string& uri) {
    const auto rest = storage::strip_bucket_scheme(uri);
    if (!rest) throw Error("expected s3:// or gs:// URI; got `" + uri + "`");
    const std::string bucket(rest->substr(0, rest->find('/')));
    if (bucket.empty()) throw Error("URI `" + uri + "` has empty bucket");
    auto text = [&](const char* key) { return text_member(config, key); };
    if (kind == "gcp_dataproc" || kind == "gcp_bigquery")
        return {{"lakehouse",
                 {{"gcs", {{"bucket", bucket}, {"service_account_input", text("service_account_key_json").value_or("")}}}}}};
    if (kind == "aws_glue" || kind == "aws_emr_serverless") {
        const auto access_key = text("access_key_id");
        if (!access_key) throw Error("run_target missing access_key_id for S3 publish");
        const auto secret = text("secret_access_key");
        if (!secret) throw Error("run_target missing secret_access_key for S3 publish");
        const auto endpoint = text("endpoint");
        return {{"lakehouse",
                 {{"s3",
                   {{"bucket", bucket},
                    {"region", text("region").value_or("us-east-1")},
                    {"access_key_id", *access_key},
                    {"secret_access_key", *secret},
                    {"endpoint", endpoint && !endpoint->empty() ? Json(*endpoint) : Json(nullptr)}}}}}};
    }
    throw Error("publish hook does not yet know how to build storage credentials for run_target.kind=`" + kind + "`");
}

std::optional<std::string> newest_iceberg_metadata(const std::vector<MetadataFile>& files) {
    std::optional<std::string> best;
    std::tuple<uint64_t, std::string, int64_t> best_rank;
    for (const MetadataFile& file : files) {
        const std::string name = file.path.substr(file.path.rfind('/') + 1);
        if (name.size() < 14 || !name.ends_with(kMetadataSuffix)) continue;
        // By version number: in byte order v9 would outrank v10.
        std::tuple<uint64_t, std::string, int64_t> rank{metadata_version(name).value_or(0), name,
                                                        file.modified_ms.value_or(INT64_MIN)};
        if (!best || rank > best_rank) {
            best = file.path;
            best_rank = std::move(rank);
        }
    }
    return best;
}

PostRunPublishOutcome run_publish_resolution(const KnowledgeBase& kb, SecretStore& keychain,
                                             const std::string& workspace_id, const std::string& run_id) {
    try {
        return resolve(kb, keychain, workspace_id, run_id);
    } catch (const Stop& stop) {
        return stop.outcome;
    }
}

PostRunPublishOutcome try_publish_after_run(const KnowledgeBase& kb, SecretStore& keychain,
                                            const std::string& workspace_id, const std::string& run_id) {
    PostRunPublishOutcome outcome = run_publish_resolution(kb, keychain, workspace_id, run_id);
    const RunLogLine line = format_log(outcome);
    try {
        memory::append_pipeline_run_log(kb, run_id, line.level, line.message, line.detail_json);
    } catch (const std::exception& e) {
        log::warn("zolan_desktop::lakehouse", "post-run publish line of " + run_id + " not written: " + e.what());
    }
    return outcome;
}

void install_post_run_publish() {
    runs::set_post_run_publish_hook([](const KnowledgeBase& kb, const std::string& run_id, const std::string& workspace_id) {
        try_publish_after_run(kb, *desktop_keychain(), workspace_id, run_id);
    });
}

}  // namespace varnoth::lakehouse_catalogs
