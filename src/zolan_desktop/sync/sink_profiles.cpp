/*
 * Reads the arguments of two commands from JSON and turns them into a store input or a sink URI.
 * Both argument types go through a static schema that ties field names to members. On the way to
 * the store, a profile's options are parsed and searched for credentials, and a hit throws before
 * any input is built. For a pointer, the layer and path are checked first, then a profile is
 * fetched, and its prefix and the path are joined by join_uri_prefix, which makes its own checks
 * on the path.
 */
#include "sync/sink_profiles.hpp"

#include "common/error.hpp"
#include "common/json_describe.hpp"
#include "common/json_member.hpp"
#include "common/unicode_text.hpp"
#include "memory/row_record.hpp"
#include "sql/text_case.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace varnoth::sync {

using memory::KeyStyle;
using memory::RecordSchema;

namespace {

// The options as the JSON object they must be. Options that do not read could hold a credential
// unseen, and no publish could read them either.
Json readable_options(const std::string& options_json) {
    Json options;
    try {
        options = parse_json_text(options_json);
    } catch (const JsonSyntaxError& e) {
        throw InvalidInput(std::string("sink profile options_json is not JSON (") + e.what() +
                           "): it cannot be checked for credentials; give a JSON object such as {}");
    }
    if (!options.is_object())
        throw InvalidInput("sink profile options_json must be a JSON object, not " + describe_json_value(options));
    return options;
}

// The credential key an options document holds, if any.
std::optional<std::string> credential_in_options(const std::string& options_json) {
    // Parsing comes first, so unreadable options throw here and are not mistaken for options
    // without a credential.
    const Json options = readable_options(options_json);
    const Json* lakehouse = member(options, "lakehouse");
    if (!lakehouse) return std::nullopt;
    // The first key found is returned as a dotted path, such as lakehouse.s3.session_token, which
    // to_store puts in its message; the secret's value is not part of it.
    if (const Json* s3 = member(*lakehouse, "s3"))
        for (const char* key : {"secret_access_key", "session_token"})
            if (member(*s3, key)) return std::string("lakehouse.s3.") + key;
    // Only a string whose trimmed text begins with a brace is reported, since that is a key
    // document pasted inline. A plain file path in the same member passes.
    if (const Json* gcs = member(*lakehouse, "gcs"))
        if (const Json* key = member(*gcs, "service_account_input"); key && key->is_string()) {
            const std::string text = key->get<std::string>();
            if (text::is_valid_utf8(text) && text::trim(text).starts_with("{"))
                return std::string("lakehouse.gcs.service_account_input");
        }
    return std::nullopt;
}

}  // namespace

const RecordSchema<SinkProfileArgs>& SinkProfileArgs::schema() {
    using R = SinkProfileArgs;
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid.
    static const RecordSchema<R> s("SinkProfileInput", KeyStyle::camel_case,
                                   {{"profile_id", &R::profile_id},
                                    {"name", &R::name},
                                    {"is_default", &R::is_default},
                                    {"landing_prefix", &R::landing_prefix},
                                    {"curated_prefix", &R::curated_prefix},
                                    {"credentials_ref", &R::credentials_ref},
                                    {"options_json", &R::options_json}});
    return s;
}

SinkProfileArgs SinkProfileArgs::from_json(const Json& value) { return memory::record_from_json<SinkProfileArgs>(value); }

memory::SinkProfileInput SinkProfileArgs::to_store() const {
    // Absent options are checked and stored as an empty object. Given options are stored as the
    // caller's own text, not written anew from the parsed form.
    const std::string options = options_json.value_or("{}");
    if (auto key = credential_in_options(options))
        throw InvalidInput("sink profile options_json must not hold " + *key +
                           ": keep credentials in the keychain and name them with credentialsRef");
    return {profile_id, name, is_default, landing_prefix, curated_prefix, credentials_ref, options};
}

const RecordSchema<MaterializationPointerRequest>& MaterializationPointerRequest::schema() {
    using R = MaterializationPointerRequest;
    static const RecordSchema<R> s("MaterializationPointerRequest", KeyStyle::camel_case,
                                   {{"layer", &R::layer},
                                    {"relative_path", &R::relative_path},
                                    {"profile_id", &R::profile_id}});
    return s;
}

MaterializationPointerRequest MaterializationPointerRequest::from_json(const Json& value) {
    return memory::record_from_json<MaterializationPointerRequest>(value);
}

std::string join_uri_prefix(std::string_view prefix_in, std::string_view path_in) {
    std::string_view prefix = text::trim(prefix_in);
    std::string_view path = text::trim(path_in);
    if (path.find("://") != std::string_view::npos)
        throw InvalidInput("relative_path must not carry a scheme of its own");
    // The bound includes path.size() so that the piece after the last slash is checked too: in
    // "a/.." the second round starts at 2 and finds "..". Only whole segments count, so "a..b"
    // passes.
    for (std::size_t start = 0; start <= path.size();) {
        // Without the min, a path with no further slash would give npos, and end + 1 would wrap to
        // 0 and start the loop over.
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view segment = path.substr(start, end - start);
        if (segment == "." || segment == "..")
            throw InvalidInput("relative_path must not hold a '.' or '..' segment");
        start = end + 1;
    }
    // The slashes of a bare scheme ("s3://") are its own, not the seam's.
    const std::size_t scheme_end = prefix.find("://");
    const std::size_t keep = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
    while (prefix.size() > keep && prefix.back() == '/') prefix.remove_suffix(1);
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    // A path of slashes alone ends here and yields the prefix without its trailing slashes.
    if (path.empty()) return std::string(prefix);
    if (prefix.size() == keep && keep > 0) return std::string(prefix) + std::string(path);
    return std::string(prefix) + "/" + std::string(path);
}

Json resolve_materialization_pointer(const KnowledgeBase& kb, const MaterializationPointerRequest& request) {
    // " Landing " becomes "landing", and this normalized form is what the answer carries. The
    // choice of prefix below depends on it: whatever is not "landing" is taken as "curated".
    const std::string layer = sql::lower_unicode(text::trim(request.layer));
    if (layer != "landing" && layer != "curated") throw InvalidInput("layer must be either 'landing' or 'curated'");
    const std::string_view path = text::trim(request.relative_path);
    if (path.empty()) throw InvalidInput("relative_path cannot be empty");

    std::optional<memory::SinkProfileRow> profile;
    // A named profile that does not exist is an error; the default is used only when no id was
    // given.
    if (request.profile_id) {
        profile = memory::get_sink_profile(kb, *request.profile_id);
        if (!profile) throw InvalidInput("sink profile '" + *request.profile_id + "' not found");
    } else {
        profile = memory::get_default_sink_profile(kb);
        if (!profile) throw InvalidInput("No default sink profile configured");
    }
    const std::string& prefix = layer == "landing" ? profile->landing_prefix : profile->curated_prefix;
    return Json{{"profileId", profile->profile_id}, {"layer", layer}, {"sinkUri", join_uri_prefix(prefix, path)}};
}

}  // namespace varnoth::sync
