// SQL over the CSV, JSON, JSON Lines and Parquet objects of one S3 or Google Cloud Storage bucket.
//
// The embedded engine cannot read from object stores itself, so each registered object is
// downloaded once, at registration, into the session's private temporary directory, and the table
// reads that copy: queries see the bucket as it was when the engine connected. Downloads are
// capped per object and in total, on the bytes actually read.
#pragma once
#include "query_engine/embedded/session_engine.hpp"
#include "query_engine/storage/gcs_store.hpp"
#include "query_engine/storage/s3_store.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

namespace varnoth {

struct CloudStorageOptions {
    uint64_t max_object_bytes = 512ull << 20;
    uint64_t max_total_bytes = 2ull << 30;
    size_t max_scope_objects = 500;
    // Where the stores are reached; production leaves these alone (the vendors' endpoint variables
    // still apply), tests point them at fakes.
    std::optional<std::string> s3_endpoint;
    std::optional<std::string> gcs_endpoint;
    storage::StoreTransport transport;
    storage::GcsAuth gcs_auth;
};

// The options of the engines the application builds: production defaults, unless tests have
// pointed the stores at loopback fakes (nothing else sets them).
CloudStorageOptions default_cloud_storage_options();
void set_default_cloud_storage_options(std::optional<CloudStorageOptions> options);

struct SkippedObject {
    std::string key;
    std::string reason;
};

struct ScopeTables {
    std::vector<std::string> names;      // registration order
    std::vector<SkippedObject> skipped;  // objects that could not be registered, with the reason
};

class CloudStorageEngine final : public SessionEngine {
public:
    explicit CloudStorageEngine(CloudStorageOptions options = {});

    // Bind a bucket; a failure leaves the engine as it was. The GCS input is a service-account
    // key's JSON text, the path of a key file, or empty for application-default credentials.
    void connect_s3(const std::string& bucket, const std::string& access_key_id,
                    const std::string& secret_access_key, const std::string& region);
    void connect_gcs(const std::string& bucket, const std::string& service_account_input);
    void connect_store(storage::ObjectStoreHandle store);

    // Registers every supported object under the scope's folder (at most max_scope_objects, in
    // listing order). An object that cannot be read or registered is skipped, logged and reported;
    // the call fails only when the store cannot be listed, nothing is supported, or no object at
    // all could be registered.
    ScopeTables register_scope_tables(std::string_view scope);

    // Downloads one object (s3://, gs:// or gcs:// URL in the bound bucket) and registers it under
    // `name` with the reader of `format`.
    void register_table(const std::string& name, const std::string& url, const std::string& format);

    std::string_view engine_kind() const override;

    uint64_t downloaded_bytes() const { return downloaded_bytes_; }

private:
    void connect_with(const std::string& cloud, const std::string& url,
                      const std::function<storage::ObjectStoreHandle()>& build);
    storage::ObjectStoreHandle bound_store() const;
    std::string download(const storage::ObjectStore& store, const std::string& key, std::string_view suffix);

    CloudStorageOptions options_;
    mutable std::shared_mutex binding_mutex_;
    storage::ObjectStoreHandle binding_;
    std::atomic<uint64_t> downloaded_bytes_{0};
};

}  // namespace varnoth
