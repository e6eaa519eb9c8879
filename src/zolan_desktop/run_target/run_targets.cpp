#include "run_target/run_targets.hpp"

#include "common/log.hpp"
#include "common/json_describe.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/run_target_store.hpp"
#include "memory/secret_store.hpp"
#include "memory/stored_values.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

namespace varnoth::run_target {

namespace {

constexpr std::string_view kLogTarget = "zolan_desktop::run_target";
constexpr std::string_view kPlaceholder = "REPLACE_ME";

using SecretValues = std::map<std::string, std::string>;

std::optional<Json> parse_object(std::string_view text) {
    Json doc;
    try {
        doc = parse_json_text(text);
    } catch (const JsonSyntaxError&) {
        return std::nullopt;
    }
    if (!doc.is_object()) return std::nullopt;
    return doc;
}

bool is_non_empty_text(const Json& value) { return value.is_string() && !value.get_ref<const std::string&>().empty(); }

// The non-empty string members of an entry's object; nothing when the text is not an object.
SecretValues entry_values(const std::optional<std::string>& entry) {
    SecretValues values;
    if (!entry) return values;
    auto doc = parse_object(*entry);
    if (!doc) return values;
    for (std::string_view key : kSecretKeys) {
        auto it = doc->find(std::string(key));
        if (it != doc->end() && is_non_empty_text(*it)) values[std::string(key)] = it->get<std::string>();
    }
    return values;
}

std::string entry_text(const SecretValues& values) {
    Json entry = Json::object();
    for (std::string_view key : kSecretKeys)
        if (auto it = values.find(std::string(key)); it != values.end()) entry[it->first] = it->second;
    return entry.dump();
}

void write_entry(SecretStore& keychain, const std::string& run_target_id, const SecretValues& values) {
    if (values.empty())
        keychain.remove(keychain_service(), run_target_id);
    else
        keychain.set(keychain_service(), run_target_id, entry_text(values));
}

// The secret values a stored target holds now: its keychain entry, then (for keys the entry
// lacks) non-empty members left in the stored document by earlier versions.
SecretValues current_values(const std::optional<std::string>& entry, std::string_view stored_config) {
    SecretValues values = entry_values(entry);
    if (auto stored = parse_object(stored_config))
        for (std::string_view key : kSecretKeys) {
            auto it = stored->find(std::string(key));
            if (it != stored->end() && is_non_empty_text(*it) && !values.count(std::string(key)))
                values[std::string(key)] = it->get<std::string>();
        }
    return values;
}

bool names_secret(const Json& doc) {
    return std::any_of(kSecretKeys.begin(), kSecretKeys.end(), [&](std::string_view key) { return doc.contains(std::string(key)); });
}

void forget_entry(SecretStore& keychain, const std::string& run_target_id) {
    try {
        keychain.remove(keychain_service(), run_target_id);
    } catch (const std::exception& e) {
        log::warn(kLogTarget, "keychain entry of new run target " + run_target_id + " not checked: " + e.what());
    }
}

void restore_entry(SecretStore& keychain, const std::string& run_target_id, const std::optional<std::string>& before) {
    try {
        if (before)
            keychain.set(keychain_service(), run_target_id, *before);
        else
            keychain.remove(keychain_service(), run_target_id);
    } catch (const std::exception& e) {
        log::error(kLogTarget, "could not restore the keychain entry of run target " + run_target_id + ": " + e.what());
    }
}

}  // namespace

std::string keychain_service() { return memory::WorkspaceSecrets::service("run_targets"); }

std::string list_form(std::string_view config_json) {
    auto doc = parse_object(config_json);
    if (!doc) return std::string(config_json);
    for (std::string_view key : kSecretKeys) doc->erase(std::string(key));
    return doc->dump();
}

std::optional<memory::RunTargetRow> get_run_target(const KnowledgeBase& kb, SecretStore& keychain,
                                                   const std::string& run_target_id) {
    auto row = memory::find_run_target_row(kb, run_target_id);
    if (!row) return std::nullopt;
    auto doc = parse_object(row->config_json);
    if (!doc) return row;
    std::optional<std::string> entry;
    try {
        entry = keychain.get(keychain_service(), run_target_id);
    } catch (const std::exception& e) {
        log::warn(kLogTarget, "keychain entry of run target " + run_target_id + " unreadable: " + e.what());
        return row;
    }
    if (!entry) return row;
    auto secrets = parse_object(*entry);
    if (!secrets) return row;
    for (auto it = secrets->begin(); it != secrets->end(); ++it)
        if (it->is_string()) (*doc)[it.key()] = *it;
    row->config_json = doc->dump();
    return row;
}

std::vector<memory::RunTargetRow> list_run_targets(const KnowledgeBase& kb, std::optional<std::int64_t> limit) {
    auto rows = memory::list_run_target_rows(kb, std::clamp<std::int64_t>(limit.value_or(50), 1, 500));
    for (auto& row : rows) row.config_json = list_form(row.config_json);
    return rows;
}

memory::RunTargetRow upsert_run_target(const KnowledgeBase& kb, SecretStore& keychain,
                                       const std::string& run_target_id, const std::string& kind,
                                       const std::string& name, const std::string& config_json,
                                       memory::SaveMode mode) {
    memory::enforce_metadata_payload_size("run_targets.config_json", config_json);
    std::string stored_text = config_json;
    std::optional<std::string> entry_before;
    bool keychain_written = false;
    auto doc = parse_object(config_json);
    auto existing = memory::find_run_target_row(kb, run_target_id);
    // The row's own write checks again, in its transaction.
    if (existing && mode == memory::SaveMode::create) memory::refuse_held_id(run_target_id, existing->name);
    if (!doc) existing.reset();
    if (doc && !names_secret(*doc) && (!existing || current_values(std::nullopt, existing->config_json).empty())) {
        // No secret to set, clear or move out of an older stored document: the keychain entry
        // stays as it is, so a target without secrets saves on a desktop without a keychain. A new
        // id still drops an entry left by an earlier target of that id, when the keychain answers.
        if (!existing) forget_entry(keychain, run_target_id);
        stored_text = doc->dump();
    } else if (doc) {
        entry_before = keychain.get(keychain_service(), run_target_id);
        // A new id never inherits an entry left behind by an earlier target of that id.
        SecretValues current = existing ? current_values(entry_before, existing->config_json) : SecretValues{};
        SecretValues next;
        for (std::string_view key_view : kSecretKeys) {
            std::string key(key_view);
            auto it = doc->find(key);
            if (it == doc->end()) {
                if (auto kept = current.find(key); kept != current.end()) next[key] = kept->second;
            } else {
                if (is_non_empty_text(*it)) next[key] = it->get<std::string>();
                doc->erase(it);
            }
        }
        write_entry(keychain, run_target_id, next);
        keychain_written = true;
        stored_text = doc->dump();
    }
    try {
        memory::upsert_run_target_row(kb, run_target_id, kind, name, stored_text, mode);
    } catch (...) {
        if (keychain_written) restore_entry(keychain, run_target_id, entry_before);
        throw;
    }
    auto row = get_run_target(kb, keychain, run_target_id);
    if (!row) throw Error("run_targets row missing after upsert");
    row->config_json = list_form(row->config_json);
    return *row;
}

void delete_run_target(const KnowledgeBase& kb, SecretStore& keychain, const std::string& run_target_id) {
    memory::delete_run_target_row(kb, run_target_id);
    try {
        keychain.remove(keychain_service(), run_target_id);
    } catch (const std::exception& e) {
        log::warn(kLogTarget, "keychain entry of deleted run target " + run_target_id + " not removed: " + e.what());
    }
}

int migrate_cleartext_secrets(const KnowledgeBase& kb, SecretStore& keychain) {
    int moved = 0;
    for (const auto& row : memory::list_run_target_rows(kb, INT64_MAX)) {
        auto doc = parse_object(row.config_json);
        if (!doc) continue;
        SecretValues found;
        for (std::string_view key : kSecretKeys) {
            auto it = doc->find(std::string(key));
            if (it != doc->end() && is_non_empty_text(*it) && it->get_ref<const std::string&>() != kPlaceholder)
                found[std::string(key)] = it->get<std::string>();
        }
        if (found.empty()) continue;
        try {
            auto entry = keychain.get(keychain_service(), row.run_target_id);
            SecretValues merged = entry_values(entry);
            merged.insert(found.begin(), found.end());  // values already in the keychain are newer
            keychain.set(keychain_service(), row.run_target_id, entry_text(merged));
        } catch (const std::exception& e) {
            log::warn(kLogTarget, "run target " + row.run_target_id +
                                      " keeps its secrets in config_json: keychain unavailable: " + e.what());
            continue;
        }
        for (const auto& [key, value] : found) doc->erase(key);
        memory::replace_run_target_config(kb, row.run_target_id, doc->dump());
        ++moved;
    }
    return moved;
}

}  // namespace varnoth::run_target
