// A handle to one bucket of an object store (S3 or Google Cloud Storage). Keys are object paths
// relative to the bucket. Handles are shared (std::shared_ptr) and safe for concurrent calls.
#pragma once
#include "common/error.hpp"
#include "common/http_client.hpp"
#include "common/peer_follow.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace varnoth::storage {

struct ObjectInfo {
    std::string key;
    uint64_t size = 0;
    std::optional<int64_t> last_modified_ms;  // when the store reports it
};

// The object (or the bucket) does not exist.
class ObjectNotFound : public Error {
public:
    using Error::Error;
};

// The object is larger than the caller allowed.
class ObjectTooLarge : public Error {
public:
    using Error::Error;
};

// What a listing's visitor did with an object it was handed. Only the objects kept count against
// the listing's object bound: a folder of many files the caller passes by (checksums beside a
// table's log, files of another format) is bounded by the listing's deadline alone.
enum class Listed { kept, passed, stop };

struct ByteRange {
    uint64_t first = 0;
    uint64_t last = 0;  // inclusive
};

class ObjectStore {
public:
    virtual ~ObjectStore() = default;

    virtual std::string_view scheme() const = 0;  // "s3" or "gs"
    virtual const std::string& bucket() const = 0;

    // Each call may be part of a larger one, `within` (a table's replay): its requests then end by
    // that call's deadline too, and one cut short fails as its stop (FollowStopped).

    // Every object whose key starts with `prefix` ("" lists the bucket; a non-empty prefix is
    // taken as a folder: "raw" lists raw/…), across pages, in the store's order, until `visit`
    // answers Listed::stop. A listing that keeps more objects than the transport's listing limits
    // allow, or runs past their deadline, stops there (FollowStopped).
    virtual void list(std::string_view prefix, const std::function<Listed(const ObjectInfo&)>& visit,
                      const PeerFollow* within = nullptr) const = 0;

    // The object's size as the store reports it. Throws ObjectNotFound.
    virtual uint64_t head(std::string_view key, const PeerFollow* within = nullptr) const = 0;

    // The object's bytes, or the asked range of them. A body longer than `max_bytes` throws
    // ObjectTooLarge without reading on. Throws ObjectNotFound.
    virtual std::string get(std::string_view key, std::optional<ByteRange> range, uint64_t max_bytes,
                            const PeerFollow* within = nullptr) const = 0;
};

using ObjectStoreHandle = std::shared_ptr<const ObjectStore>;

// How a store reaches its service; the defaults are for production, tests point these at fakes.
struct StoreTransport {
    std::string ca_file;                      // extra trust anchor
    std::function<long long()> clock;         // Unix seconds; empty: the system clock
    std::chrono::milliseconds timeout{120000};
    FollowLimits listing = listing_limits();  // one listing: its pages and the objects kept of it
    // Reads an environment variable; empty: the process environment.
    std::function<std::optional<std::string>(const std::string&)> env;
};

// The service's base URL: the endpoint the caller set, else the vendor's override variable
// (`variable`, an empty value counts as unset), else `fallback`. A bare "host:port" (as
// STORAGE_EMULATOR_HOST is often written) means plain HTTP, which only loopback hosts accept later.
std::string service_endpoint(const std::optional<std::string>& configured, const StoreTransport& transport,
                             const std::string& variable, const std::string& fallback);

// Reads a whole object of at most `cap` bytes. The size the store reports is checked first, and
// the read itself asks for at most cap + 1 bytes and fails past the cap, so an object that grew
// after the size check (or a store that misreports sizes) cannot exceed it.
// Throws ObjectTooLarge with "object {key} is {n} bytes, over the limit of {cap}".
std::string get_bytes_limited(const ObjectStore& store, std::string_view key, uint64_t cap);

// ---- for the store implementations

// Hands one listed object to `visit` and counts it when kept; false once the visitor stops.
bool hand_out(PeerFollow& follow, const std::function<Listed(const ObjectInfo&)>& visit, const ObjectInfo& object);

// The part of ObjectStore::get every store shares. `send` makes the read with the extra headers
// given (a Range for `range`) under the body cap `max_bytes`; `fail` throws the store's own error
// for a refused answer. An empty object (416 to a range from 0) reads as no bytes; a body over the
// cap throws ObjectTooLarge.
std::string fetch_object(std::string_view key, std::optional<ByteRange> range, uint64_t max_bytes,
                         const std::function<http::Response(const http::Headers& extra)>& send,
                         const std::function<void(const http::Response&)>& fail);

}  // namespace varnoth::storage
