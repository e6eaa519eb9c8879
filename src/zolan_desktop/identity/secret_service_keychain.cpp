/*
 * Stores, reads and deletes secrets through libsecret's blocking calls, with GLib objects held in
 * unique_ptr types so that an exception releases them. get and remove open the service, search by
 * the two attributes and then inspect the items found; set stores directly under the same
 * attributes. The search does not ask for items to be unlocked, so get and remove report a locked
 * item as an error. GLib errors go through throw_error, which sorts them into the kinds of
 * KeychainError.
 */
#include "identity/secret_service_keychain.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <string_view>
#include <vector>

namespace varnoth {
namespace {

// With SECRET_SCHEMA_NONE the schema name is part of the match, so changing it or the attribute
// names would make items already stored impossible to find.
const SecretSchema* schema() {
    // C's {NULL, 0} terminator does not compile in C++; the rest of the struct is zero-filled.
    static const SecretSchema kSchema = {
        "com.varnoth.desktop.Secret",
        SECRET_SCHEMA_NONE,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    };
    return &kSchema;
}

struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
struct ObjectUnref {
    void operator()(gpointer p) const { g_object_unref(p); }
};
struct TableUnref {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
// Releases the list nodes and also the reference held on each item.
struct ItemListFree {
    void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
struct ValueUnref {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using ServicePtr = std::unique_ptr<SecretService, ObjectUnref>;
using TablePtr = std::unique_ptr<GHashTable, TableUnref>;
using ItemList = std::unique_ptr<GList, ItemListFree>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

constexpr std::string_view kAccessPrefix = "Couldn't access platform secure storage: ";

// Remote D-Bus errors that mean the keychain service is not there for us.
bool is_unreachable_remote(std::string_view name) {
    static constexpr std::string_view kNames[] = {
        "org.freedesktop.DBus.Error.ServiceUnknown", "org.freedesktop.DBus.Error.NameHasNoOwner",
        "org.freedesktop.DBus.Error.NoServer",       "org.freedesktop.DBus.Error.Disconnected",
        "org.freedesktop.DBus.Error.NoReply",        "org.freedesktop.DBus.Error.TimedOut",
        "org.freedesktop.DBus.Error.AccessDenied",   "org.freedesktop.DBus.Error.Spawn.ChildExited",
    };
    for (auto n : kNames)
        if (name == n) return true;
    return false;
}

KeychainError locked_error() {
    return KeychainError(KeychainError::Kind::locked, std::string(kAccessPrefix) + "the desktop keychain is locked");
}

// Turns a GLib error into the message the page sees. The texts name the cause so that a user
// without a running keychain learns why nothing can be stored.
[[noreturn]] void throw_error(ErrorPtr error) {
    // The remote name must be read before the strip call, which cuts that name out of the message.
    std::string remote;
    if (error->domain == G_DBUS_ERROR) {
        if (gchar* name = g_dbus_error_get_remote_error(error.get())) {
            remote = name;
            g_free(name);
        }
        g_dbus_error_strip_remote_error(error.get());
    }
    // Copied into a string, because the GError is freed when the exception unwinds this function.
    std::string message = error->message ? error->message : "unknown error";

    // Failures to reach or start the bus are recognised by their error domain, the other cases
    // mostly by the D-Bus error name.
    const bool transport = error->domain == G_IO_ERROR || error->domain == G_SPAWN_ERROR ||
                           error->domain == G_SPAWN_EXIT_ERROR;
    if (transport || is_unreachable_remote(remote))
        throw KeychainError(KeychainError::Kind::unreachable,
                            std::string(kAccessPrefix) +
                                "no desktop keychain (Secret Service) is reachable in this session: " + message);
    if ((error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) ||
        remote == "org.freedesktop.Secret.Error.IsLocked")
        throw locked_error();
    // The bus answered, but the object or method asked for is not there. Callers get the same kind
    // as for an absent service, with a different text.
    if (remote == "org.freedesktop.DBus.Error.UnknownMethod" || remote == "org.freedesktop.DBus.Error.UnknownObject")
        throw KeychainError(KeychainError::Kind::unreachable,
                            std::string(kAccessPrefix) + "the desktop keychain has no default collection: " + message);
    throw KeychainError(KeychainError::Kind::failure, "Platform secure storage failure: " + message);
}

// secret_service_get_sync returns a reference that the caller owns, and ServicePtr gives it back.
// A null service comes with an error set, which throw_error needs because it reads the error
// without a null check.
ServicePtr open_service() {
    GError* raw = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
    if (!service) throw_error(ErrorPtr(raw));
    return ServicePtr(service);
}

// The attribute table borrows the strings: they must outlive it.
TablePtr attributes(const std::string& service, const std::string& account) {
    // Created without destroy functions, so the table frees neither keys nor values. The casts
    // only satisfy GLib's non-const pointers.
    GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    g_hash_table_insert(table, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    return TablePtr(table);
}

ItemList search(SecretService* svc, const std::string& service, const std::string& account, bool load_secrets) {
    auto attrs = attributes(service, account);
    // SECRET_SEARCH_ALL makes duplicates visible; without it libsecret returns at most one match,
    // and get could not detect ambiguity nor remove reach every copy. Secrets are loaded only on
    // request, since remove needs just the items.
    int flags = SECRET_SEARCH_ALL | (load_secrets ? SECRET_SEARCH_LOAD_SECRETS : 0);
    GError* raw = nullptr;
    GList* items = secret_service_search_sync(svc, schema(), attrs.get(), static_cast<SecretSearchFlags>(flags),
                                              nullptr, &raw);
    // The error, not the list, tells of failure: an empty GList is a null pointer and simply means
    // no match.
    if (raw) throw_error(ErrorPtr(raw));
    return ItemList(items);
}

// The pointers are borrowed from the list, so the ItemList must stay alive while they are used.
std::vector<SecretItem*> items_of(const ItemList& list) {
    std::vector<SecretItem*> out;
    for (GList* l = list.get(); l; l = l->next) out.push_back(static_cast<SecretItem*>(l->data));
    return out;
}

// Shows D-Bus object paths, which tell the items apart without exposing a secret.
[[noreturn]] void throw_ambiguous(const std::vector<SecretItem*>& items) {
    std::string list = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) list += ", ";
        list += g_dbus_proxy_get_object_path(G_DBUS_PROXY(items[i]));
    }
    list += "]";
    throw KeychainError(KeychainError::Kind::ambiguous,
                        "Entry is matched by " + std::to_string(items.size()) + " credentials: " + list);
}

}  // namespace

std::optional<std::string> SecretServiceKeychain::get(const std::string& service, const std::string& account) {
    auto svc = open_service();
    auto list = search(svc.get(), service, account, true);
    auto items = items_of(list);
    if (items.empty()) return std::nullopt;
    // Picking one of several matches could return an outdated secret, so the call fails instead.
    if (items.size() > 1) throw_ambiguous(items);
    if (secret_item_get_locked(items[0])) throw locked_error();
    ValuePtr value(secret_item_get_secret(items[0]));
    if (!value) throw locked_error();  // a secret that could not be loaded is behind a lock
    gsize length = 0;
    // The bytes belong to value, so they are copied into the result before it is released. The
    // explicit length keeps the data from being treated as a C string; g_utf8_validate also
    // rejects a NUL byte within that length, which then ends as not_utf8.
    const gchar* data = secret_value_get(value.get(), &length);
    if (!g_utf8_validate(data, static_cast<gssize>(length), nullptr))
        throw KeychainError(KeychainError::Kind::not_utf8, "Data is not UTF-8 encoded");
    return std::string(data, length);
}

void SecretServiceKeychain::set(const std::string& service, const std::string& account, const std::string& secret) {
    auto svc = open_service();
    auto attrs = attributes(service, account);
    ValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    // The label is what a keychain manager displays; lookups here use the attributes. Account "a1"
    // under service "svc" reads "a1 (svc)".
    const std::string label = account + " (" + service + ")";
    GError* raw = nullptr;
    // libsecret updates an item that has the same attributes in this collection, so storing twice
    // replaces the secret instead of adding a duplicate.
    if (!secret_service_store_sync(svc.get(), schema(), attrs.get(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                   value.get(), nullptr, &raw)) {
        // throw_error dereferences its argument, so a false result without an error needs its own
        // message.
        if (raw) throw_error(ErrorPtr(raw));
        throw KeychainError(KeychainError::Kind::failure, "Platform secure storage failure: the secret was not stored");
    }
}

// Unlike get, this accepts several matches and goes through them all. The result is false when
// nothing matched, which is not an error.
bool SecretServiceKeychain::remove(const std::string& service, const std::string& account) {
    auto svc = open_service();
    auto list = search(svc.get(), service, account, false);
    auto items = items_of(list);
    // A locked item cannot be deleted; saying "removed" would leave the secret behind unseen.
    for (SecretItem* item : items)
        if (secret_item_get_locked(item)) throw locked_error();
    // Runs only after each item has passed the lock check, so an item found locked stops the call
    // before anything is deleted. An error thrown midway leaves the earlier deletions in place.
    for (SecretItem* item : items) {
        GError* raw = nullptr;
        if (!secret_item_delete_sync(item, nullptr, &raw) && raw) throw_error(ErrorPtr(raw));
    }
    return !items.empty();
}

}  // namespace varnoth
