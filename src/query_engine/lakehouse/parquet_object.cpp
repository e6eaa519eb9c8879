/*
 * Checks the bucket and object path, downloads the object under the byte cap, writes it to a
 * private folder and lets the local Parquet reader take the first rows from that copy. Each stage
 * turns its errors into LakehouseIoError, with kind invalid URI before the download and object
 * store from the download on.
 */
#include "query_engine/lakehouse/parquet_object.hpp"

#include "common/error.hpp"
#include "query_engine/embedded/parquet_peek.hpp"
#include "query_engine/embedded/private_dir.hpp"
#include "query_engine/lakehouse/object_copy.hpp"
#include "query_engine/lakehouse/open_table_cloud.hpp"
#include "query_engine/storage/object_location.hpp"

#include <exception>

namespace varnoth::lakehouse {
namespace {

using storage::LakehouseIoError;
using Kind = storage::LakehouseIoError::Kind;

// The innermost reason of a nested error: the engine's own text rather than our context.
std::string innermost_message(const std::exception& e) {
    // Recurses through the nested causes. rethrow_if_nested does nothing when there is no cause,
    // so the deepest error falls through to its own what().
    try {
        std::rethrow_if_nested(e);
    } catch (const std::exception& cause) {
        return innermost_message(cause);
    }
    return e.what();
}

}  // namespace

QueryResult read_parquet_object_limited(const storage::ObjectStoreHandle& store, std::string_view scheme,
                                        std::string_view bucket, std::string_view object_path, uint64_t limit,
                                        uint64_t byte_cap, uint64_t max_row_bytes, const PeerFollow* within) {
    try {
        // Called only for its check: the parsed result is dropped, and a bad scheme or bucket
        // throws before any request is made.
        storage::parse_s3_or_gs_uri(std::string(scheme) + "://" + std::string(bucket) + "/");
    } catch (const Error& e) {
        throw LakehouseIoError(Kind::InvalidUri, e.what());
    }
    std::string key;
    try {
        key = storage::parse_object_path(object_path);  // no "." or ".." segment reaches the file name
    } catch (const Error& e) {
        throw LakehouseIoError(Kind::InvalidUri, e.what());
    }
    if (key.empty()) throw LakehouseIoError(Kind::InvalidUri, "object path is empty");
    std::string bytes;
    try {
        bytes = fetch_bytes_limited(*store, key, byte_cap, within);
    } catch (const Error& e) {
        // The fetch error stays attached as the cause, so its own reason can still be reached
        // below this text.
        std::throw_with_nested(LakehouseIoError(Kind::ObjectStore, e.what()));
    }
    // Saved under the object's own name, so the reader's ".parquet" rule applies to it.
    embedded::PrivateDir dir;
    // The key "a/b/part-0.parquet" has its last slash at 3 and gives "part-0.parquet"; a key
    // without a slash is used whole. The folder object must stay in scope until the read below has
    // returned.
    const size_t slash = key.rfind('/');
    const std::filesystem::path file = save_object_copy(dir, slash == std::string::npos ? key : key.substr(slash + 1), bytes);
    try {
        return read_parquet_path_limited(file.string(), limit, max_row_bytes);
    } catch (const std::exception& e) {
        throw LakehouseIoError(Kind::ObjectStore, innermost_message(e));
    }
}

}  // namespace varnoth::lakehouse
