// How published assets in S3 and Google Cloud Storage are reached: the default sink profile's
// options with its keychain secret merged over them, a store handle bound to the asset's bucket,
// coded failure texts ("cloud_auth: …") and one retry after a transient failure.
//
// Every failure is an Error whose text is what the caller answers; coded texts have the form
// "{code}: {message}". Texts name keys and locations, never a key's value.
#pragma once
#include "common/error.hpp"
#include "common/json.hpp"
#include "identity/keychain.hpp"
#include "memory/rows/catalog_rows.hpp"
#include "query_engine/storage/gcs_store.hpp"
#include "query_engine/storage/object_store.hpp"

#include <chrono>
#include <exception>
#include <string>
#include <string_view>
#include <thread>

namespace varnoth::lakehouse_catalogs {

// How stores reach their service; the defaults are production's, tests point them at fakes.
struct CloudAccessOptions {
    storage::StoreTransport transport;
    storage::GcsAuth gcs_auth;
};

// "{code}: {message}".
std::string cloud_error(std::string_view code, std::string_view message);
// True for text that, without leading white space, begins with "s3://", "gs://" or "gcs://"
// (case-sensitive).
bool is_cloud_uri(std::string_view text);
bool looks_auth_error(std::string_view text);
// Every cloud_object_store failure, and any text naming a time-out or a dropped connection; never
// a listing or a replay stopped at its bound (FollowStopped), which would only stop again.
bool is_transient_cloud_error(std::string_view text);
// Codes the display text of a reader or store failure ("object_store: …" and the like).
std::string map_lakehouse_error(std::string_view display);
// The display text of a failure with its nested causes, joined by ": ".
std::string failure_text(const std::exception& e);

// Entries of `overlay` set over `base`, objects merged recursively, key positions kept; when
// either is not an object the overlay replaces the base.
void json_merge_objects(Json& base, Json overlay);

// The profile's options_json with the keychain secret its credentials_ref names (an entry of the
// workspace's connection credentials) merged over it.
Json load_merged_sink_options(const memory::SinkProfileRow& profile, SecretStore& keychain,
                              const std::string& workspace_id);

// A handle bound to the URI's bucket, from options["lakehouse"]["s3"] or ["gcs"].
storage::ObjectStoreHandle build_object_store_for_cloud_uri(std::string_view uri, const Json& options,
                                                            const CloudAccessOptions& access = {});

// Runs `attempt` and rethrows any failure as an Error carrying its coded text.
template <class F>
auto coded_cloud_call(F&& attempt) -> decltype(attempt()) {
    try {
        return attempt();
    } catch (const std::exception& e) {
        throw Error(map_lakehouse_error(failure_text(e)));
    }
}

inline constexpr std::chrono::milliseconds kCloudRetryPause{250};

// Runs `attempt` (which throws coded Errors); after a transient failure waits once and runs it
// again; a second failure is "{text} (op={label}, retried_once_after_transient_failure)".
template <class F>
auto retry_cloud_once(std::string_view label, F&& attempt) -> decltype(attempt()) {
    try {
        return attempt();
    } catch (const Error& first) {
        if (!is_transient_cloud_error(first.what())) throw;
    }
    std::this_thread::sleep_for(kCloudRetryPause);
    try {
        return attempt();
    } catch (const Error& second) {
        throw Error(std::string(second.what()) + " (op=" + std::string(label) +
                    ", retried_once_after_transient_failure)");
    }
}

}  // namespace varnoth::lakehouse_catalogs
