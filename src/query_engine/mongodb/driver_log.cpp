#include "query_engine/mongodb/driver_log.hpp"

#include "common/ascii_case.hpp"
#include "common/guarded.hpp"
#include "common/http_client.hpp"
#include "common/log.hpp"
#include "common/redact.hpp"

#include <mongoc/mongoc.h>

#include <map>
#include <mutex>

namespace varnoth::mongo {

namespace {

struct KeptSecrets {
    uint64_t next_id = 0;
    std::map<uint64_t, std::vector<std::string>> by_owner;
};

// Never destroyed: the driver may still log while the process destroys its statics.
Guarded<KeptSecrets>& kept() {
    static auto* secrets = new Guarded<KeptSecrets>();
    return *secrets;
}

std::vector<std::string> all_kept() {
    return kept().with([](const KeptSecrets& k) {
        std::vector<std::string> all;
        for (const auto& [id, values] : k.by_owner) all.insert(all.end(), values.begin(), values.end());
        return all;
    });
}

void forward_driver_log(mongoc_log_level_t level, const char* domain, const char* message, void*) {
    if (level > MONGOC_LOG_LEVEL_INFO) return;  // debug and trace lines stay unwritten
    const std::string line =
        redact_secrets(std::string(domain ? domain : "mongoc") + ": " + (message ? message : ""), all_kept());
    if (level <= MONGOC_LOG_LEVEL_WARNING)
        log::warn("mongodb", line);
    else
        log::info("mongodb", line);
}

void add_as_written_and_decoded(std::vector<std::string>& out, std::string_view value) {
    if (value.empty()) return;
    out.emplace_back(value);
    if (std::string decoded = http::percent_decode(value); decoded != value) out.push_back(std::move(decoded));
}

}  // namespace

void init_driver() {
    static std::once_flag once;
    std::call_once(once, [] {
        mongoc_log_set_handler(forward_driver_log, nullptr);
        mongoc_init();  // never cleaned up: other engines may live on
    });
}

std::vector<std::string> uri_secrets(std::string_view uri) {
    std::vector<std::string> out;
    add_as_written_and_decoded(out, uri);
    // "scheme://user:password@hosts/…": the password runs to the last "@", which a password
    // written with an unescaped "@" or ":" still ends at (the driver refuses it and quotes it).
    if (const size_t scheme = uri.find("://"); scheme != std::string_view::npos) {
        const std::string_view rest = uri.substr(scheme + 3);
        const size_t at = rest.rfind('@');
        const size_t colon = rest.find(':');
        if (at != std::string_view::npos && colon < at) add_as_written_and_decoded(out, rest.substr(colon + 1, at - colon - 1));
    }
    // The TLS key file's password, under its name and the older one.
    const size_t query = uri.find('?');
    for (size_t start = query; start != std::string_view::npos && start < uri.size();) {
        const size_t end = std::min(uri.find('&', start + 1), uri.size());
        const std::string_view option = uri.substr(start + 1, end - start - 1);
        if (const size_t eq = option.find('='); eq != std::string_view::npos) {
            const std::string name = text::ascii_lower(option.substr(0, eq));
            if (name == "tlscertificatekeyfilepassword" || name == "sslclientcertificatekeypassword")
                add_as_written_and_decoded(out, option.substr(eq + 1));
        }
        start = end;
    }
    return out;
}

SecretsKeptFromLog::SecretsKeptFromLog(std::vector<std::string> values) : values_(std::move(values)) {
    id_ = kept().with([&](KeptSecrets& k) {
        k.by_owner.emplace(k.next_id, values_);
        return k.next_id++;
    });
}

SecretsKeptFromLog::~SecretsKeptFromLog() {
    kept().with([&](KeptSecrets& k) { k.by_owner.erase(id_); });
}

}  // namespace varnoth::mongo
