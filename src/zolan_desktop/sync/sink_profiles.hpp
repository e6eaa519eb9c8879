// The arguments of the sink-profile and materialization-pointer commands, and the pointer itself:
// a profile's landing or curated prefix joined with a path below it.
#pragma once
#include "common/json.hpp"
#include "memory/catalog_store.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace varnoth::sync {

struct SinkProfileArgs {
    std::string profile_id;
    std::string name;
    std::optional<bool> is_default;
    std::string landing_prefix;
    std::string curated_prefix;
    std::optional<std::string> credentials_ref;
    std::optional<std::string> options_json;

    static const memory::RecordSchema<SinkProfileArgs>& schema();
    static SinkProfileArgs from_json(const Json& value);
    // Refuses options that hold a credential: those belong behind credentialsRef, in the keychain.
    memory::SinkProfileInput to_store() const;
};

struct MaterializationPointerRequest {
    std::string layer;
    std::string relative_path;
    std::optional<std::string> profile_id;

    static const memory::RecordSchema<MaterializationPointerRequest>& schema();
    static MaterializationPointerRequest from_json(const Json& value);
};

// {"profileId", "layer", "sinkUri"}: the named profile, or the default one.
Json resolve_materialization_pointer(const KnowledgeBase& kb, const MaterializationPointerRequest& request);

// Trims both, drops the slashes at the seam and joins with one slash. A path with a "." or ".."
// segment, or with a scheme of its own, is refused: it would leave the prefix.
std::string join_uri_prefix(std::string_view prefix, std::string_view path);

}  // namespace varnoth::sync
