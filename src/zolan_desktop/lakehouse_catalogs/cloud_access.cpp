#include "lakehouse_catalogs/cloud_access.hpp"

#include "common/json_describe.hpp"
#include "common/log.hpp"
#include "common/peer_follow.hpp"
#include "common/text_find.hpp"
#include "common/unicode_text.hpp"
#include "identity/connection_secrets.hpp"
#include "identity/oidc/error_chain.hpp"
#include "lakehouse_catalogs/catalog_rest.hpp"
#include "query_engine/storage/object_location.hpp"
#include "query_engine/storage/s3_store.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <utility>

namespace varnoth::lakehouse_catalogs {
namespace {

constexpr std::string_view kLeadingBlanks = " \t\n\r\f\v";

// Returns a view into the caller's text, so that text must outlive the result. Text of nothing but
// blanks gives an empty view.
std::string_view without_leading_blanks(std::string_view text) {
    const size_t start = text.find_first_not_of(kLeadingBlanks);
    return start == std::string_view::npos ? std::string_view{} : text.substr(start);
}

using text::contains_any;

// The scheme decides: a scheme alone ("s3://") is a cloud location too, one whose missing bucket
// the URI parser then reports as an invalid cloud URI.
bool has_cloud_prefix(std::string_view text) { return storage::strip_bucket_scheme(text).has_value(); }

// Null when a level is missing or is not an object. The pointer leads into `options`, so it is
// valid only while that document lives unchanged. The branch itself may be of any JSON kind.
const Json* lakehouse_branch(const Json& options, const char* branch) {
    if (!options.is_object()) return nullptr;
    const auto lakehouse = options.find("lakehouse");
    if (lakehouse == options.end() || !lakehouse->is_object()) return nullptr;
    const auto it = lakehouse->find(branch);
    return it == lakehouse->end() ? nullptr : &*it;
}

void check_bucket(const Json& branch, const char* branch_name, const std::string& uri_bucket) {
    const std::string bucket(text::trim(text_member(branch, "bucket").value_or("")));
    // The bucket setting is optional: missing, blank or non-string values pass. When given, it
    // must equal the URI's bucket exactly, so credentials meant for one bucket are not used on
    // another.
    if (!bucket.empty() && bucket != uri_bucket)
        throw Error(cloud_error("cloud_config", std::string("lakehouse.") + branch_name + ".bucket (" + bucket +
                                                    ") does not match URI bucket (" + uri_bucket + ")"));
}

// Only a missing or non-string member is refused; an empty string passes through.
std::string required_key(const Json& branch, const char* key) {
    auto value = text_member(branch, key);
    if (!value) throw Error(cloud_error("cloud_config", std::string("lakehouse.s3.") + key + " missing"));
    return *value;
}

// Keys belong in the keychain entry; ones still stored in the profile are read, and said once.
void note_stored_credentials(const Json& options) {
    static const std::pair<const char*, const char*> keys[] = {
        {"s3", "access_key_id"}, {"s3", "secret_access_key"}, {"s3", "session_token"}, {"gcs", "service_account_input"}};
    for (const auto& [branch, key] : keys) {
        // The warning names the path of the member, never its value, so the credential does not
        // reach the log.
        const Json* found = lakehouse_branch(options, branch);
        if (found && found->is_object() && found->contains(key))
            log::warn("zolan_desktop::lakehouse", std::string("sink profile options_json holds lakehouse.") + branch +
                                                      "." + key + "; keep credentials in the keychain entry");
    }
}

}  // namespace

std::string cloud_error(std::string_view code, std::string_view message) {
    return std::string(code) + ": " + std::string(message);
}

bool is_cloud_uri(std::string_view text) { return has_cloud_prefix(without_leading_blanks(text)); }

// Searches for fragments anywhere in the text, ignoring ASCII case, so "AccessDenied" and "403
// Forbidden" both match. This is a guess from wording, not from a status code.
bool looks_auth_error(std::string_view text) {
    return contains_any(ascii_lower(text), {"accessdenied", "invalidaccesskeyid", "signaturedoesnotmatch",
                                            "expiredtoken", "forbidden", "unauthorized", "permission",
                                            "credential", "auth"});
}

bool is_transient_cloud_error(std::string_view text) {
    // Must come first: such a text may also carry the cloud_object_store code, which would make it
    // count as transient below.
    if (tells_of_follow_stop(text)) return false;  // a listing or replay at its bound
    const std::string lower = ascii_lower(text);
    return contains_any(lower, {"timeout", "temporarily unavailable", "connection reset", "connection refused",
                                "broken pipe"}) ||
           lower.starts_with("cloud_object_store:");
}

std::string map_lakehouse_error(std::string_view display) {
    static const std::array<std::pair<std::string_view, std::string_view>, 5> kinds = {{
        {"invalid_uri:", "cloud_invalid_uri"},
        {"unsupported_scheme:", "cloud_unsupported"},
        {"config:", "cloud_config"},
        {"not_found:", "cloud_not_found"},
        {"parse:", "cloud_parse"},
    }};
    // Swaps the known prefix for its code: "not_found: a/b" becomes "cloud_not_found: a/b". Only
    // the start of the text is compared, and case matters.
    for (const auto& [prefix, code] : kinds)
        if (display.starts_with(prefix)) return cloud_error(code, text::trim(display.substr(prefix.size())));
    if (display.starts_with("object_store:")) {
        // 13 is the length of "object_store:". This prefix is kept out of the table because its
        // code also depends on the message.
        const std::string_view rest = text::trim(display.substr(13));
        return cloud_error(looks_auth_error(rest) ? "cloud_auth" : "cloud_object_store", rest);
    }
    // Without a known prefix the whole text is kept as the message, and its wording alone chooses
    // between the two codes.
    return cloud_error(looks_auth_error(display) ? "cloud_auth" : "cloud_object_store", display);
}

std::string failure_text(const std::exception& e) { return oidc::join_error_chain(e, ": "); }

// Merges objects level by level, with the overlay winning. A base of {"s3":{"region":"r"}} and an
// overlay of {"s3":{"endpoint":"e"}} give one s3 object with both members. Arrays and scalars are
// replaced whole, and a null in the overlay overwrites the value instead of deleting the member.
void json_merge_objects(Json& base, Json overlay) {
    // Also holds at the top level: if either side is not an object, the overlay replaces the
    // entire base.
    if (!base.is_object() || !overlay.is_object()) {
        base = std::move(overlay);
        return;
    }
    for (auto& [key, value] : overlay.items()) {
        const auto existing = base.find(key);
        if (existing != base.end() && existing->is_object() && value.is_object())
            json_merge_objects(*existing, std::move(value));
        else
            base[key] = std::move(value);
    }
}

Json load_merged_sink_options(const memory::SinkProfileRow& profile, SecretStore& keychain,
                              const std::string& workspace_id) {
    Json options;
    try {
        options = parse_json_text(text::trim(profile.options_json));
    } catch (const Error& e) {
        throw Error(cloud_error("cloud_config", std::string("invalid sink profile options_json: ") + e.what()));
    }
    // Must run before the merge, while the document still holds only what the profile stores;
    // afterwards, keys from the keychain would trigger the warning too.
    note_stored_credentials(options);
    const std::string ref(text::trim(profile.credentials_ref.value_or("")));
    if (ref.empty()) return options;
    const auto secret = load_credential_secret(keychain, workspace_id, ref);
    // A missing or blank entry is not an error here. The profile's own options are used, and a
    // required S3 key they lack is reported when the store is built.
    if (!secret || text::trim(*secret).empty()) return options;
    Json overlay;
    try {
        overlay = parse_json_text(text::trim(*secret));
    } catch (const Error& e) {
        throw Error(cloud_error("cloud_config", "invalid keyring JSON for credentials_ref " + ref + ": " + e.what()));
    }
    json_merge_objects(options, std::move(overlay));
    return options;
}

storage::ObjectStoreHandle build_object_store_for_cloud_uri(std::string_view uri_text, const Json& options,
                                                            const CloudAccessOptions& access) {
    // Trims both ends, unlike is_cloud_uri, which skips only leading blanks.
    const std::string_view trimmed = text::trim(uri_text);
    if (!has_cloud_prefix(trimmed))
        throw Error(cloud_error("cloud_invalid_uri", "expected s3://, gs://, or gcs:// URI"));
    const storage::BucketUri uri = coded_cloud_call([&] { return storage::parse_lakehouse_cloud_uri(trimmed); });
    if (trimmed.starts_with("s3://")) {
        const Json* branch = lakehouse_branch(options, "s3");
        if (!branch)
            throw Error(cloud_error("cloud_config",
                                    "sink profile options_json must include lakehouse.s3 { region, access_key_id, "
                                    "secret_access_key, endpoint? } for S3 published assets"));
        storage::S3ObjectStoreSettings settings;
        settings.bucket = uri.bucket;
        // The default applies when region is missing or not a string; an empty string is passed on
        // as it is.
        settings.region = text_member(*branch, "region").value_or("us-east-1");
        settings.access_key_id = required_key(*branch, "access_key_id");
        settings.secret_access_key = required_key(*branch, "secret_access_key");
        settings.endpoint = text_member(*branch, "endpoint");
        // Comes after the required keys, so a missing key is reported ahead of a bucket mismatch,
        // and before the build, so no store is created for the wrong bucket.
        check_bucket(*branch, "s3", uri.bucket);
        return coded_cloud_call([&] { return storage::build_s3_object_store(settings, access.transport); });
    }
    const Json* branch = lakehouse_branch(options, "gcs");
    if (!branch)
        throw Error(cloud_error("cloud_config", "sink profile options_json must include lakehouse.gcs { "
                                                "service_account_input } for GCS published assets"));
    storage::GcsObjectStoreSettings settings;
    settings.bucket = uri.bucket;
    // Unlike the S3 keys, a missing service account input is not refused here; it goes to the
    // store builder as empty text.
    settings.service_account_input = text_member(*branch, "service_account_input").value_or("");
    check_bucket(*branch, "gcs", uri.bucket);
    return coded_cloud_call(
        [&] { return storage::build_gcs_object_store(settings, access.transport, access.gcs_auth); });
}

}  // namespace varnoth::lakehouse_catalogs
