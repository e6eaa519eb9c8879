#include "sessions/input_checks.hpp"

#include "common/error.hpp"
#include "common/json_describe.hpp"
#include "common/unicode_text.hpp"
#include "common/uri_userinfo.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace varnoth {

namespace {

constexpr std::string_view kRedactedMark = "[REDACTED]";

// Unicode White_Space off valid UTF-8; text that is not UTF-8 is kept as given, not half-trimmed.
std::string_view trim_if_valid_utf8(std::string_view text) {
    return text::is_valid_utf8(text) ? text::trim(text) : text;
}

bool is_token_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=' || c == '_' || c == '-';
}

// Letters and digits: a secret next to one of them on a side that is itself a letter or digit is
// part of a longer word.
bool is_word_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Values shorter than this are replaced only as whole tokens.
constexpr size_t kShortSecretBytes = 8;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// "://user:password@" → "://user:[REDACTED]@": the user is a run without ':', '@' or space, the
// password a run without '@' or space up to the next '@'.
std::string redact_uri_passwords(std::string_view text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        size_t sep = text.find("://", i);
        if (sep == std::string_view::npos) break;
        size_t user_start = sep + 3;
        size_t j = user_start;
        while (j < text.size() && text[j] != ':' && text[j] != '@' && !is_space(text[j])) ++j;
        if (j == user_start || j >= text.size() || text[j] != ':') {
            out.append(text.substr(i, user_start - i));
            i = user_start;
            continue;
        }
        size_t pass_start = j + 1;
        size_t k = pass_start;
        while (k < text.size() && text[k] != '@' && !is_space(text[k])) ++k;
        if (k == pass_start || k >= text.size() || text[k] != '@') {
            out.append(text.substr(i, user_start - i));
            i = user_start;
            continue;
        }
        out.append(text.substr(i, pass_start - i));
        out.append(kRedactedMark);
        out += '@';
        i = k + 1;
    }
    out.append(text.substr(i));
    return out;
}

std::string redact_long_tokens(std::string_view text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        if (!is_token_char(text[i])) {
            out += text[i++];
            continue;
        }
        size_t j = i;
        while (j < text.size() && is_token_char(text[j])) ++j;
        if (j - i >= 48)
            out.append(kRedactedMark);
        else
            out.append(text.substr(i, j - i));
        i = j;
    }
    return out;
}

}  // namespace

void validate_host(std::string_view host) {
    auto t = trim_if_valid_utf8(host);
    if (t.empty()) throw InvalidInput("Host is required");
    if (t.size() > 253) throw InvalidInput("Host name exceeds maximum length");
}

void validate_database(std::string_view database) {
    if (trim_if_valid_utf8(database).empty()) throw InvalidInput("Database name is required");
}

void validate_mongo_uri(std::string_view uri) {
    auto t = trim_if_valid_utf8(uri);
    if (t.empty()) throw InvalidInput("Connection URI is required");
    if (t.rfind("mongodb://", 0) != 0 && t.rfind("mongodb+srv://", 0) != 0)
        throw InvalidInput("Connection URI must start with mongodb:// or mongodb+srv://");
}

void SecretValues::add(std::string_view value) {
    if (value.empty()) return;
    values_.emplace_back(value);
    // A JSON object secret (a service-account key) leaks through its members as well.
    auto parsed = parse_json_or_discarded(value);
    if (parsed.is_object()) {
        for (const auto& [key, member] : parsed.items()) {
            (void)key;
            if (member.is_string() && member.get_ref<const std::string&>().size() >= kShortSecretBytes)
                values_.push_back(member.get<std::string>());
        }
    }
    std::sort(values_.begin(), values_.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
}

std::string SecretValues::redact(std::string text) const {
    for (const auto& value : values_) {
        // A short value ("5", "abc") is as likely to be part of other text ("HTTP 500") as to be
        // the secret: it goes only where it stands as a whole token. A longer one goes wherever
        // it appears, glued to other text included ("%3D" + key).
        const bool whole_tokens_only = value.size() < kShortSecretBytes;
        size_t at = 0;
        while ((at = text.find(value, at)) != std::string::npos) {
            const size_t end = at + value.size();
            const bool joined_before = at > 0 && is_word_char(text[at - 1]) && is_word_char(value.front());
            const bool joined_after = end < text.size() && is_word_char(text[end]) && is_word_char(value.back());
            if (whole_tokens_only && (joined_before || joined_after)) {
                ++at;
                continue;
            }
            text.replace(at, value.size(), kRedactedMark);
            at += kRedactedMark.size();
        }
    }
    return text;
}

std::string sanitize_connection_error(std::string_view message, const SecretValues& secrets) {
    // Exact values first: the patterns below would otherwise cut a secret into pieces that no
    // longer match.
    std::string text = secrets.redact(std::string(message));
    return redact_long_tokens(redact_uri_passwords(text));
}

HeaderPairs rest_json_header_pairs(const std::optional<std::string>& bearer_token,
                                   const std::optional<std::string>& extra_headers_json) {
    HeaderPairs pairs;
    if (bearer_token) {
        auto token = trim_if_valid_utf8(*bearer_token);
        if (!token.empty()) pairs.emplace_back("Authorization", "Bearer " + std::string(token));
    }
    if (extra_headers_json) {
        auto text = trim_if_valid_utf8(*extra_headers_json);
        if (!text.empty()) {
            Json parsed;
            try {
                parsed = parse_json_text(text);
            } catch (const JsonSyntaxError& e) {
                throw InvalidInput(std::string("extraHeadersJson invalid JSON: ") + e.what());
            }
            if (!parsed.is_object()) throw InvalidInput("extraHeadersJson must be a JSON object");
            for (const auto& [name, value] : parsed.items())
                pairs.emplace_back(name, value.is_string() ? value.get<std::string>() : value.dump());
        }
    }
    return pairs;
}

SecretValues rest_json_secrets(const HeaderPairs& headers, std::string_view url) {
    SecretValues secrets;
    auto add_with_tail = [&](std::string_view value, char separator) {
        secrets.add(value);
        if (const size_t at = value.find(separator); at != std::string_view::npos) secrets.add(value.substr(at + 1));
    };
    for (const auto& [name, value] : headers) add_with_tail(value, ' ');
    const std::string userinfo = split_uri_userinfo(url).userinfo;
    if (!userinfo.empty()) add_with_tail(userinfo, ':');
    return secrets;
}

std::string build_sink_uri(const std::optional<std::string>& engine_kind,
                           const std::optional<std::string>& settings_json, std::string_view table) {
    Json settings = settings_json ? parse_json_or_discarded(*settings_json) : Json::object();
    auto setting = [&](const char* key, const char* fallback) -> std::string {
        if (settings.is_object()) {
            auto it = settings.find(key);
            if (it != settings.end() && it->is_string()) return it->get<std::string>();
        }
        return fallback;
    };
    std::string t(table);
    if (!engine_kind) return "unknown://" + t;
    const std::string& kind = *engine_kind;
    if (kind == "trino")
        return "trino://" + setting("host", "localhost") + "/" + setting("catalog", "memory") + "/" +
               setting("schema", "default") + "/" + t;
    if (kind == "local" || kind == "duckdb") return "local://" + t;
    if (kind == "mongodb")
        return "mongodb://" + setting("uri", "localhost") + "/" + setting("database", "default") + "/" + t;
    if (kind == "bigquery")
        return "bq://" + setting("projectId", "project") + "." + setting("datasetId", "dataset") + "." + t;
    if (kind == "postgres" || kind == "postgresql")
        return "postgres://" + setting("host", "localhost") + "/" + setting("database", "postgres") + "/" + t;
    if (kind == "redshift")
        return "redshift://" + setting("host", "localhost") + "/" + setting("database", "dev") + "/" + t;
    return kind + "://" + t;
}

std::string sanitize_dataset_id(std::string_view table) {
    std::string out = "ds_";
    bool previous_other = false;
    for (unsigned char c : table) {
        bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (alnum) {
            out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            previous_other = false;
        } else if (c >= 0x80 && c < 0xC0) {
            // A continuation byte belongs to the character already counted.
        } else if (!previous_other) {
            out += '_';
            previous_other = true;
        }
    }
    while (out.size() > 3 && out.back() == '_') out.pop_back();
    return out;
}

Json RegisteredBronzeDataset::to_json() const {
    Json j = Json::object();
    j["dataset_id"] = dataset_id;
    j["name"] = name;
    j["sink_uri"] = sink_uri;
    return j;
}

}  // namespace varnoth
