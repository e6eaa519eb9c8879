/*
 * Binds one bucket's object store to an embedded session and turns its objects into views over
 * local copies. A connect call has to come first; register_scope_tables() then lists the folder,
 * names each supported object and passes it to register_table(), which checks it against the bound
 * store, calls download() and registers the copy with the reader for its format. Calls share the
 * binding, guarded by a shared mutex, and the atomic byte total, from which download() reserves
 * before it reads.
 */
#include "query_engine/cloud/cloud_storage_engine.hpp"

#include "common/ascii_case.hpp"
#include "common/log.hpp"
#include "query_engine/cloud/cloud_scope.hpp"
#include "query_engine/embedded/file_tables.hpp"
#include "query_engine/embedded/parquet_file_check.hpp"
#include "query_engine/kinds.hpp"
#include "query_engine/storage/object_format.hpp"
#include "query_engine/storage/object_location.hpp"

#include <fstream>
#include <mutex>

namespace varnoth {

namespace {

std::mutex defaults_mutex;
std::optional<CloudStorageOptions> defaults;

}  // namespace

CloudStorageOptions default_cloud_storage_options() {
    std::lock_guard lock(defaults_mutex);
    return defaults ? *defaults : CloudStorageOptions{};
}

// Passing nullopt brings the built-in defaults back. Engines that already exist keep the options
// they were constructed with.
void set_default_cloud_storage_options(std::optional<CloudStorageOptions> options) {
    std::lock_guard lock(defaults_mutex);
    defaults = std::move(options);
}

CloudStorageEngine::CloudStorageEngine(CloudStorageOptions options)
    : SessionEngine(std::make_unique<embedded::EmbeddedSession>()), options_(std::move(options)) {}

void CloudStorageEngine::connect_s3(const std::string& bucket, const std::string& access_key_id,
                                    const std::string& secret_access_key, const std::string& region) {
    connect_with("S3", "s3://" + bucket, [&] {
        return storage::build_s3_object_store({bucket, region, access_key_id, secret_access_key, options_.s3_endpoint},
                                              options_.transport);
    });
}

void CloudStorageEngine::connect_gcs(const std::string& bucket, const std::string& service_account_input) {
    connect_with("GCS", "gs://" + bucket, [&] {
        return storage::build_gcs_object_store({bucket, service_account_input, options_.gcs_endpoint},
                                               options_.transport, options_.gcs_auth);
    });
}

// Binding comes last: when the build or the URL check throws, the store bound before stays in use.
// `build` runs before this returns, so the callers' lambdas may capture their arguments by
// reference.
void CloudStorageEngine::connect_with(const std::string& cloud, const std::string& url,
                                      const std::function<storage::ObjectStoreHandle()>& build) {
    storage::ObjectStoreHandle store;
    try {
        store = build();
    } catch (const Error& e) {
        throw Error("Failed to build " + cloud + " object store: " + e.what());
    }
    try {
        storage::parse_s3_or_gs_uri(url);
    } catch (const Error& e) {
        throw Error("Invalid " + cloud + " URL: " + e.what());
    }
    connect_store(std::move(store));
}

void CloudStorageEngine::connect_store(storage::ObjectStoreHandle store) {
    std::unique_lock lock(binding_mutex_);
    binding_ = std::move(store);
}

// Hands out a copy of the handle, so the lock is held for the copying alone and a slow listing or
// download does not block connect_store().
storage::ObjectStoreHandle CloudStorageEngine::bound_store() const {
    std::shared_lock lock(binding_mutex_);
    return binding_;
}

ScopeTables CloudStorageEngine::register_scope_tables(std::string_view scope) {
    const storage::ObjectStoreHandle store = bound_store();
    if (!store) throw Error("Cloud store is not connected yet");

    std::string prefix = cloud::extract_scope_prefix(scope);
    if (!prefix.empty()) {
        try {
            prefix = storage::parse_object_path(prefix);
        } catch (const Error& e) {
            throw Error(std::string("Invalid bucket prefix: ") + e.what());
        }
    }
    std::vector<std::pair<std::string, std::string>> files;  // key, format
    try {
        store->list(prefix, [&](const storage::ObjectInfo& object) {
            const auto format = storage::detect_format(object.key);
            if (!format) return storage::Listed::passed;
            files.emplace_back(object.key, *format);
            // The object has already been added, so the one that reaches the limit is still
            // registered. Unsupported keys returned above and do not count towards it.
            return files.size() < options_.max_scope_objects ? storage::Listed::kept : storage::Listed::stop;
        });
    } catch (const Error& e) {
        throw Error(std::string("Failed to list scope: ") + e.what());
    }
    if (files.empty())
        throw Error("No supported files found under scope `" + std::string(scope) +
                    "`. Supported extensions: .csv, .json, .jsonl, .parquet.");

    ScopeTables result;
    std::set<std::string> used;
    for (const auto& [key, format] : files) {
        // The name is taken before registration is tried and stays taken on failure: if a-b.csv is
        // skipped, a_b.json still becomes a_b_2.
        const std::string name = cloud::table_name_for_object(key, format, used);
        try {
            register_table(name, std::string(store->scheme()) + "://" + store->bucket() + "/" + key, format);
            result.names.push_back(name);
        } catch (const Error& e) {
            log::warn("query_engine", "skipped object " + key + ": " + e.what());
            result.skipped.push_back({key, e.what()});
        }
    }
    // `files` is not empty here and each entry ends in one of the two lists, so no names means
    // that skipped.front() exists.
    if (result.names.empty())
        throw Error("No object under scope `" + std::string(scope) + "` could be registered; first failure: " +
                    result.skipped.front().key + ": " + result.skipped.front().reason);
    return result;
}

void CloudStorageEngine::register_table(const std::string& name, const std::string& url, const std::string& format) {
    const std::string lowered = text::ascii_lower(format);
    std::string suffix;
    if (lowered == "csv" || lowered == "json" || lowered == "jsonl" || lowered == "parquet") {
        suffix = "." + lowered;
    } else {
        throw Error("Unsupported file format for cloud: " + format);
    }
    if (!url.ends_with(suffix)) throw Error("Object URL " + url + " does not end with " + suffix);
    if (name.empty()) throw Error("Object URL " + url + " gives an empty table name");

    const storage::BucketUri location = storage::parse_s3_or_gs_uri(url);
    // Fetched anew for each table: if another bucket was bound since the scope was listed, the
    // comparison below rejects the URL before anything is downloaded.
    const storage::ObjectStoreHandle store = bound_store();
    if (!store || store->scheme() != location.scheme || store->bucket() != location.bucket)
        throw Error("No object store is registered for " + location.scheme + "://" + location.bucket);

    const std::filesystem::path copy = download(*store, location.path, suffix);
    try {
        // The copy is private and never changes, so what registration learns of its layout holds.
        if (lowered == "parquet") {
            embedded::check_parquet_file(copy);
            embedded::register_file_view(session(), name, embedded::parquet_reader(copy));
        } else if (lowered == "csv") {
            embedded::register_text_file_view(session(), name, copy, {.json = false, .delimiter = ','});
        } else {
            embedded::register_text_file_view(session(), name, copy, {.json = true, .newline_delimited = true});
        }
    } catch (...) {
        // The size has to be read before the file is removed, to take its bytes off the total. The
        // error_code overloads keep a failing clean-up from replacing the exception rethrown
        // below; if the size cannot be read, the bytes stay counted.
        std::error_code ignored;
        const uint64_t size = std::filesystem::file_size(copy, ignored);
        if (!ignored) downloaded_bytes_ -= size;
        std::filesystem::remove(copy, ignored);
        throw;
    }
}

std::string CloudStorageEngine::download(const storage::ObjectStore& store, const std::string& key,
                                         std::string_view suffix) {
    // Reserve the whole per-object allowance from the total first, then give back what was not used,
    // so concurrent registrations can never exceed the total together.
    uint64_t before = downloaded_bytes_.load();
    uint64_t cap = 0;
    // When another thread changes the total first, the exchange fails and loads the new value into
    // `before`, so the limit check and the cap are worked out again. Reservations count as used
    // while a download runs: with the default limits, four running downloads of 512 MiB allowance
    // each fill the 2 GiB, and a fifth is refused even if the objects are small.
    do {
        if (before >= options_.max_total_bytes)
            throw Error("Download limit of " + std::to_string(options_.max_total_bytes) + " bytes for this engine reached");
        // With 1792 MiB of the default 2048 MiB taken, the cap is 256 MiB instead of 512. The
        // check above keeps the unsigned subtraction from wrapping.
        cap = std::min(options_.max_object_bytes, options_.max_total_bytes - before);
    } while (!downloaded_bytes_.compare_exchange_weak(before, before + cap));
    std::string bytes;
    try {
        bytes = storage::get_bytes_limited(store, key, cap);
    } catch (...) {
        // Nothing was kept, so the whole reservation goes back.
        downloaded_bytes_ -= cap;
        throw;
    }
    // With a cap of 512 MiB and an object of 10 MiB, 502 MiB go back and 10 stay counted. This
    // needs bytes.size() to be at most `cap`, as the subtraction is unsigned.
    downloaded_bytes_ -= cap - bytes.size();

    const std::filesystem::path path = session().temp().make_file(suffix);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes what is still buffered, and a failed open, write or flush leaves the stream
    // in a failed state, so the one test after it covers all three.
    out.close();
    if (!out) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        downloaded_bytes_ -= bytes.size();
        throw Error("Could not write the local copy of " + key);
    }
    return path.string();
}

std::string_view CloudStorageEngine::engine_kind() const { return kinds::kCloudStorage; }

}  // namespace varnoth
