// Bucket URIs (s3:// and gs://), object paths inside a bucket, and how relative paths and absolute
// references are resolved against a table root. Pure functions: nothing here talks to a store.
#pragma once
#include "common/error.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace varnoth::storage {

// The error of cloud-side open-table operations; what() is the display text ("kind: message").
class LakehouseIoError : public Error {
public:
    enum class Kind { InvalidUri, UnsupportedScheme, Config, ObjectStore, Parse, NotFound };
    LakehouseIoError(Kind kind, const std::string& message);
    Kind kind() const { return kind_; }
    const std::string& message() const { return message_; }

private:
    Kind kind_;
    std::string message_;
};

// Reads `text` as an object path: segments separated by "/", no empty segment, no "." or "..",
// no ASCII control character or DEL. One trailing "/" is dropped; "" is the bucket root.
// Throws InvalidInput with "object path: <reason>".
std::string parse_object_path(std::string_view text);

struct BucketUri {
    std::string bucket;
    std::string scheme;  // "s3" or "gs" ("gcs" is read as "gs")
    std::string path;    // object path of the URI, relative to the bucket
};

// Throws InvalidInput with "bad url: …", "unsupported scheme … (expected s3:// or gs://)",
// "<scheme>:// URI must be bucket.host style" or "object path: …".
BucketUri parse_s3_or_gs_uri(std::string_view uri);

// As parse_s3_or_gs_uri, failures as LakehouseIoError of kind InvalidUri.
BucketUri parse_lakehouse_cloud_uri(std::string_view uri);

// What follows the "s3://", "gs://" or "gcs://" that `uri` starts with (bucket, then path), or
// nullopt when it starts with none of them. The rest is not checked.
std::optional<std::string_view> strip_bucket_scheme(std::string_view uri);

// Appends a relative path (from a Delta log, say) to `base`, escaping each segment so that no
// piece can climb out of the base: "." and ".." become "%2E" and "%2E%2E".
std::string object_path_join_rel(std::string_view base, std::string_view relative);

// The object path inside the store's bucket that an absolute reference names; refuses other
// schemes and other buckets.
std::string cloud_uri_into_same_bucket_path(std::string_view uri, std::string_view store_scheme,
                                            std::string_view store_bucket);

}  // namespace varnoth::storage
