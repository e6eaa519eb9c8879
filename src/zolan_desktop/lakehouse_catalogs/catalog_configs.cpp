/*
 * Saves, reads and deletes the named catalog configurations of a workspace, splitting each one
 * between a knowledge base row and a keychain entry. On upsert the credentials are cut out of the
 * settings text first, then the row is built, and the keychain change runs as a callback of the
 * row write so that a failed write can undo it. Resolving for a publish goes the other way: the
 * row is found, its secret_ref names the keychain account, and the secret is merged into the
 * settings in memory. The row and the entry are tied only by that secret_ref, so code that changes
 * one must keep the other in step.
 */
#include "lakehouse_catalogs/catalog_configs.hpp"

#include "common/json_describe.hpp"
#include "common/log.hpp"
#include "common/time.hpp"
#include "common/unicode_text.hpp"
#include "lakehouse_catalogs/catalog_kind.hpp"
#include "memory/lakehouse_catalog_store.hpp"
#include "memory/secret_store.hpp"
#include "workspace_docs/uuid_v4.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace varnoth::lakehouse_catalogs {

namespace {

constexpr std::string_view kLogTarget = "zolan_desktop::lakehouse_catalogs";

// Exact match on the stored spellings. Aliases such as "aws_glue" or "Glue", which
// parse_catalog_kind takes, are refused here, because the credential lookups compare the stored
// kind literally.
bool is_accepted_kind(const std::string& kind) { return kind == "glue" || kind == "unity" || kind == "biglake"; }

Json parse_settings(const std::string& text, std::string_view what) {
    try {
        return parse_json_text(text);
    } catch (const JsonSyntaxError& e) {
        throw InvalidInput(std::string(what) + " is not valid JSON: " + e.what());
    }
}

// The settings as they will be stored, and the secret found among them (for glue a JSON object of
// its two credential members). A credential member of another kind is refused rather than kept
// in the clear or silently lost.
struct SplitSettings {
    std::string stored_text;
    std::optional<std::string> secret;
};

// Runs before any store is touched, so each throw here leaves both the row and the keychain as
// they were.
SplitSettings split_credentials(const std::string& kind, const std::string& config_json) {
    Json doc;
    try {
        doc = parse_json_text(config_json);
    } catch (const JsonSyntaxError& e) {
        throw InvalidInput(std::string("config_json must be valid JSON: ") + e.what());
    }
    // JSON that is not an object has no members to search, so it is stored as sent; merge_secret
    // leaves such settings alone as well.
    if (!doc.is_object()) return {config_json, std::nullopt};
    const std::vector<std::string_view> own = credential_members(kind);
    // Checks the foreign credentials before removing the kind's own. For example, kind "unity"
    // with an "access_token" member fails, while its "pat" passes on to the loop below.
    for (std::string_view key : kAllCredentialMembers)
        if (doc.contains(std::string(key)) && std::find(own.begin(), own.end(), key) == own.end())
            throw InvalidInput("config_json member `" + std::string(key) + "` is not a setting of a " + kind +
                               " catalog");
    Json found = Json::object();
    bool removed = false;
    for (std::string_view key_view : own) {
        const std::string key(key_view);
        auto it = doc.find(key);
        if (it == doc.end()) continue;
        // An empty or non-string credential is still erased from the settings but does not count
        // as a secret. With {"pat": ""} the member goes, split.secret stays empty, and an upsert
        // without an explicit secret keeps the entry it already had.
        if (it->is_string() && !it->get_ref<const std::string&>().empty()) found[key] = *it;
        doc.erase(it);
        removed = true;
    }
    // The text is serialized again only when a member was taken out; otherwise the caller's own
    // spelling and spacing are kept.
    SplitSettings split{removed ? doc.dump() : config_json, std::nullopt};
    if (!found.empty()) {
        // Glue has two credential members, so they travel as one JSON object, which merge_secret
        // parses again. The other kinds have a single member, whose bare string is the secret.
        if (kind == "glue")
            split.secret = found.dump();
        else
            split.secret = found.begin()->get<std::string>();
    }
    return split;
}

std::string keychain_failure(std::string_view action, const std::string& account, const std::exception& e) {
    return "keychain " + std::string(action) + " for `" + account + "`: " + e.what();
}

// Runs while another exception is being handled, so it logs its own failure instead of throwing;
// the caller then still sees the error that caused the rollback. An absent `before` means there
// was no entry earlier, so undoing means removing the new one.
void restore_entry(SecretStore& keychain, const std::string& account, const std::optional<std::string>& before) {
    try {
        if (before)
            keychain.set(keychain_service(), account, *before);
        else
            keychain.remove(keychain_service(), account);
    } catch (const std::exception& e) {
        log::error(kLogTarget, "could not restore the keychain entry " + account + ": " + e.what());
    }
}

// Sets one member of an object in place (or appends it), as the catalog clients read it.
void merge_secret(Json& settings, const std::string& kind, const std::string& secret) {
    if (!settings.is_object()) return;
    // Unity and biglake: the whole secret is the value of one field, and it replaces a member of
    // the same name.
    if (auto field = secret_field_for_kind(kind)) {
        settings[std::string(*field)] = secret;
        return;
    }
    if (kind != "glue") return;
    Json values;
    try {
        values = parse_json_text(secret);
    } catch (const JsonSyntaxError&) {
        return;
    }
    if (!values.is_object()) return;
    // Copies only the kind's own credential members, and only strings, so other members of the
    // keychain object never reach the settings.
    for (std::string_view key : credential_members(kind))
        if (auto it = values.find(std::string(key)); it != values.end() && it->is_string())
            settings[std::string(key)] = *it;
}

}  // namespace

std::string keychain_service() { return memory::WorkspaceSecrets::service("lakehouse_catalogs"); }

std::string upsert_catalog_config(const KnowledgeBase& kb, SecretStore& keychain,
                                  const memory::UpsertLakehouseCatalogConfigArgs& args) {
    // Trimming serves the test only. A name like " prod " is accepted and stored with its blanks,
    // and later lookups receive the name as given.
    if (text::trim(args.name).empty()) throw InvalidInput("name must be non-empty");
    if (!is_accepted_kind(args.kind))
        throw InvalidInput("kind must be one of glue|unity|biglake; got `" + args.kind + "`");
    SplitSettings split = split_credentials(args.kind, args.config_json);
    // An explicit secret wins over one found among the settings.
    const std::optional<std::string> payload = args.secret_payload ? args.secret_payload : split.secret;

    const std::int64_t now = time::now_unix_ms();
    auto existing = memory::find_lakehouse_catalog_config(kb, args.workspace_id, args.name);
    memory::LakehouseCatalogConfigRow row;
    // A configuration is identified by workspace and name. An existing row keeps its config_id,
    // created_at_ms and secret_ref, so an update goes on using the same keychain account.
    if (existing) {
        row = *existing;
    } else {
        row.config_id = "lhc_" + uuid_v4_simple();
        row.workspace_id = args.workspace_id;
        row.name = args.name;
        row.created_at_ms = now;
    }
    row.kind = args.kind;
    row.config_json = split.stored_text;
    row.updated_at_ms = now;

    enum class Action { none, store, forget } action = Action::none;
    std::string account;
    // Three cases: no payload leaves the entry and secret_ref untouched, an empty one forgets the
    // secret, and other text stores it. Only an explicit secret_payload can be empty here, since
    // split_credentials never yields an empty secret.
    if (payload && payload->empty()) {
        if (row.secret_ref) {
            action = Action::forget;
            account = *row.secret_ref;
        }
        row.secret_ref = std::nullopt;
    } else if (payload) {
        action = Action::store;
        // Reuses the account the row already names, so replacing a secret overwrites its entry
        // instead of leaving a second one behind.
        account = row.secret_ref ? *row.secret_ref : memory::WorkspaceSecrets::account(row.workspace_id, row.config_id);
        row.secret_ref = account;
    }

    std::optional<std::string> before;
    bool touched = false;
    // Passed to the row write below. It captures locals by reference, so it must run before this
    // function returns. `before` is read ahead of the change because the rollback needs the old
    // value.
    auto settle_keychain = [&] {
        if (action == Action::store) {
            try {
                before = keychain.get(keychain_service(), account);
                keychain.set(keychain_service(), account, *payload);
            } catch (const std::exception& e) {
                // A secret that cannot be stored fails the upsert; otherwise the row would point
                // to an entry that does not hold it.
                throw Error(keychain_failure("set", account, e));
            }
            touched = true;
        } else if (action == Action::forget) {
            try {
                before = keychain.get(keychain_service(), account);
                keychain.remove(keychain_service(), account);
                touched = true;
            } catch (const std::exception& e) {
                // Failing to forget is tolerated: the row still drops its secret_ref, and
                // `touched` stays false, so nothing is rolled back for it.
                log::warn(kLogTarget, "keychain entry " + account + " not removed: " + e.what());
            }
        }
    };
    try {
        memory::write_lakehouse_catalog_config(kb, row, !existing, settle_keychain);
    } catch (...) {
        // `touched` becomes true only after the keychain change went through, so a failure ahead
        // of that point restores nothing. The original exception is then passed on unchanged.
        if (touched) restore_entry(keychain, account, before);
        throw;
    }
    return row.config_id;
}

std::optional<memory::LakehouseCatalogConfigRow> get_catalog_config(const KnowledgeBase& kb,
                                                                    const std::string& workspace_id,
                                                                    const std::string& name) {
    return memory::find_lakehouse_catalog_config(kb, workspace_id, name);
}

std::vector<memory::LakehouseCatalogConfigRow> list_catalog_configs(const KnowledgeBase& kb,
                                                                    const std::string& workspace_id) {
    return memory::list_lakehouse_catalog_configs(kb, workspace_id);
}

bool delete_catalog_config(const KnowledgeBase& kb, SecretStore& keychain, const std::string& workspace_id,
                           const std::string& name) {
    auto deleted = memory::delete_lakehouse_catalog_config(kb, workspace_id, name);
    if (!deleted) return false;
    // The deleted row is the last holder of the account name, so the entry is removed from the
    // copy that the delete returned.
    if (deleted->secret_ref) {
        try {
            keychain.remove(keychain_service(), *deleted->secret_ref);
        } catch (const std::exception& e) {
            log::warn(kLogTarget, "keychain entry " + *deleted->secret_ref + " of a deleted configuration not removed: " +
                                      e.what());
        }
    }
    return true;
}

std::optional<ResolvedCatalogConfig> resolve_catalog_config_for_publish(const KnowledgeBase& kb,
                                                                        SecretStore& keychain,
                                                                        const std::string& workspace_id,
                                                                        const std::string& name) {
    auto row = memory::find_lakehouse_catalog_config(kb, workspace_id, name);
    if (!row) return std::nullopt;
    Json settings = parse_settings(row->config_json, "stored config_json");
    if (row->secret_ref) {
        std::optional<std::string> secret;
        try {
            secret = keychain.get(keychain_service(), *row->secret_ref);
        } catch (const std::exception& e) {
            throw Error(keychain_failure("get", *row->secret_ref, e));
        }
        // A secret_ref without an entry is an error, so a publish does not go ahead with the
        // credentials silently left out.
        if (!secret) throw Error("keychain get for `" + *row->secret_ref + "`: no entry in the keychain");
        merge_secret(settings, row->kind, *secret);
    }
    return ResolvedCatalogConfig{row->kind, settings.dump()};
}

}  // namespace varnoth::lakehouse_catalogs
