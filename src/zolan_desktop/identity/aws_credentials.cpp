#include "identity/aws_credentials.hpp"

#include "common/time.hpp"
#include "identity/env_lookup.hpp"
#include "identity/host_files.hpp"
#include "identity/ini.hpp"
#include "common/unicode_text.hpp"

#include <nlohmann/json.hpp>

#include <charconv>

namespace varnoth::aws_credentials {
namespace {

const char* source_name(AwsSource s) {
    switch (s) {
        case AwsSource::environment_variable: return "environment_variable";
        case AwsSource::shared_profile: return "shared_profile";
        case AwsSource::sso_cache: return "sso_cache";
    }
    return "";
}

const char* kind_name(AwsCredentialKind k) {
    switch (k) {
        case AwsCredentialKind::static_keys: return "static_keys";
        case AwsCredentialKind::static_keys_with_session: return "static_keys_with_session";
        case AwsCredentialKind::shared_profile: return "shared_profile";
        case AwsCredentialKind::sso_session: return "sso_session";
    }
    return "";
}

// A variable counts as set when its trimmed value is not empty; the value is then the trimmed one.
using env_lookup::non_blank_var;

AwsCredentialDetection failure(std::string error) {
    AwsCredentialDetection d;
    d.error = std::move(error);
    return d;
}

AwsCredentialDetection success() {
    AwsCredentialDetection d;
    d.available = d.valid = true;
    return d;
}

std::optional<AwsCredentialDetection> from_environment(const Env& env) {
    auto key_id = non_blank_var(env, "AWS_ACCESS_KEY_ID");
    if (!key_id) return std::nullopt;
    AwsCredentialDetection d;
    if (non_blank_var(env, "AWS_SECRET_ACCESS_KEY")) {
        d = success();
        d.credential_kind = non_blank_var(env, "AWS_SESSION_TOKEN") ? AwsCredentialKind::static_keys_with_session
                                                               : AwsCredentialKind::static_keys;
    } else {
        d = failure("$AWS_ACCESS_KEY_ID is set but $AWS_SECRET_ACCESS_KEY is missing");
        d.credential_kind = AwsCredentialKind::static_keys;
    }
    d.source = AwsSource::environment_variable;
    d.principal_hint = mask_access_key(*key_id);
    return d;
}

std::optional<AwsCredentialDetection> from_shared_file(const Env& env) {
    std::filesystem::path path;
    if (auto configured = non_blank_var(env, "AWS_SHARED_CREDENTIALS_FILE")) {
        path = *configured;
    } else if (auto dir = env.aws_dir()) {
        path = *dir / "credentials";
    } else {
        return std::nullopt;
    }
    if (!env.exists(path)) return std::nullopt;
    const std::string profile = non_blank_var(env, "AWS_PROFILE").value_or("default");

    auto report = [&](AwsCredentialDetection d) {
        d.source = AwsSource::shared_profile;
        d.profile = profile;
        d.path = text::lossy_utf8(path.string());
        return d;
    };
    std::string body;
    try {
        body = env.read_to_string(path);
    } catch (const std::exception& e) {
        return report(failure(std::string("failed to read AWS credentials file: ") + e.what()));
    }
    IniDocument doc;
    try {
        doc = parse_ini(body);
    } catch (const std::exception& e) {
        return report(failure(std::string("AWS credentials file is malformed INI: ") + e.what()));
    }
    auto section = doc.find(profile);
    if (section == doc.end())
        return report(failure("profile `" + profile + "` not found in credentials file"));
    auto field = [&](const char* name) -> std::string {
        auto it = section->second.find(name);
        return it == section->second.end() ? std::string() : std::string(text::trim(it->second));
    };
    const std::string key_id = field("aws_access_key_id");
    if (key_id.empty() || field("aws_secret_access_key").empty())
        return report(failure("profile is missing aws_access_key_id or aws_secret_access_key"));
    AwsCredentialDetection d = success();
    d.credential_kind = AwsCredentialKind::shared_profile;
    d.principal_hint = profile + " (" + mask_access_key(key_id) + ")";
    return report(std::move(d));
}

std::optional<AwsCredentialDetection> from_sso_cache(const Env& env) {
    auto dir = env.aws_dir();
    if (!dir) return std::nullopt;
    const auto cache = *dir / "sso" / "cache";
    if (!env.exists(cache)) return std::nullopt;
    std::vector<std::filesystem::path> entries;
    try {
        entries = env.list_dir(cache);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const int64_t now = env.now_unix();
    for (const auto& file : entries) {
        const auto ext = file.extension().string();
        if (ext != ".json" && ext != ".ext_json") continue;
        Json doc;
        try {
            doc = env.read_json(file);
        } catch (const std::exception&) {
            continue;
        }
        if (!doc.is_object()) continue;
        auto text_member = [&](const char* name) -> std::optional<std::string> {
            auto it = doc.find(name);
            if (it == doc.end() || !it->is_string()) return std::nullopt;
            return it->get<std::string>();
        };
        std::optional<int64_t> expiry;
        if (auto raw = text_member("expiresAt")) expiry = parse_expires_at(*raw);
        if (!expiry || *expiry <= now) continue;
        AwsCredentialDetection d = success();
        d.source = AwsSource::sso_cache;
        d.credential_kind = AwsCredentialKind::sso_session;
        d.path = text::lossy_utf8(file.string());
        d.principal_hint = text_member("startUrl").value_or(text_member("region").value_or("aws sso session"));
        return d;
    }
    return std::nullopt;
}

// Base-10 signed 64-bit, with an optional leading sign, nothing else.
std::optional<int64_t> parse_i64(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    int64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    for (size_t pos = 0;;) {
        size_t at = s.find(sep, pos);
        out.push_back(s.substr(pos, at == std::string_view::npos ? std::string_view::npos : at - pos));
        if (at == std::string_view::npos) break;
        pos = at + 1;
    }
    return out;
}

}  // namespace

Json AwsCredentialDetection::to_json() const {
    Json j = Json::object();
    j["available"] = available;
    if (source) j["source"] = source_name(*source);
    if (profile) j["profile"] = *profile;
    if (path) j["path"] = *path;
    if (principal_hint) j["principal_hint"] = *principal_hint;
    if (credential_kind) j["credential_kind"] = kind_name(*credential_kind);
    j["valid"] = valid;
    if (error) j["error"] = *error;
    return j;
}

std::string mask_access_key(const std::string& key_id) {
    if (key_id.size() < 4) return "(short key)";
    return std::string(text::utf8_prefix(key_id, 4)) + "\xE2\x80\xA6";
}

std::optional<int64_t> parse_expires_at(const std::string& raw) {
    std::string_view s = text::trim(raw);
    if (s.ends_with("Z")) s.remove_suffix(1);
    else if (s.ends_with("+0000")) s.remove_suffix(5);
    else if (s.ends_with("+00:00")) s.remove_suffix(6);

    std::string_view date = s, time = "00:00:00";
    if (size_t t = s.find('T'); t != std::string_view::npos) {
        date = s.substr(0, t);
        time = s.substr(t + 1);
    }
    auto date_parts = split(date, '-');
    if (date_parts.size() < 3) return std::nullopt;
    auto year = parse_i64(date_parts[0]), month = parse_i64(date_parts[1]), day = parse_i64(date_parts[2]);
    if (!year || !month || !day) return std::nullopt;

    time = time.substr(0, time.find('.'));
    auto time_parts = split(time, ':');
    auto hour = parse_i64(time_parts[0]);
    auto minute = time_parts.size() > 1 ? parse_i64(time_parts[1]) : std::optional<int64_t>(0);
    auto second = time_parts.size() > 2 ? parse_i64(time_parts[2]) : std::optional<int64_t>(0);
    if (!hour || !minute || !second) return std::nullopt;

    // Days from civil on 400-year eras, in 128 bits so that absurd values cannot overflow.
    using Wide = __int128;
    const Wide m = *month, d = *day;
    const Wide y = *year - (m <= 2 ? 1 : 0);
    const Wide era = (y >= 0 ? y : y - 399) / 400;
    const Wide yoe = y - era * 400;
    const Wide doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const Wide doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const Wide days = era * 146097 + doe - 719468;
    const Wide secs = days * 86400 + Wide(*hour) * 3600 + Wide(*minute) * 60 + Wide(*second);
    if (secs > INT64_MAX || secs < INT64_MIN) return std::nullopt;
    return static_cast<int64_t>(secs);
}

AwsCredentialDetection detect_aws_with_env(const Env& env) {
    if (auto d = from_environment(env)) return *d;
    if (auto d = from_shared_file(env)) return *d;
    if (auto d = from_sso_cache(env)) return *d;
    return failure("no AWS credentials found — set AWS_ACCESS_KEY_ID / run `aws configure` / run `aws sso login`");
}

Env Env::system() {
    Env env;
    env.var = host::env_var;
    env.exists = host::exists;
    env.read_to_string = host::read_to_string;
    env.read_json = host::read_json;
    env.list_dir = host::list_dir;
    env.aws_dir = [] { return env_lookup::under_home(".aws"); };
    env.now_unix = [] { return std::max<int64_t>(0, time::now_unix_secs()); };
    return env;
}

}  // namespace varnoth::aws_credentials
