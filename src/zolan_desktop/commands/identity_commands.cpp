// Workspaces, user identity, connection profiles and their secrets, cloud credential discovery.
#include "commands/handler_support.hpp"
#include "commands/registrars.hpp"
#include "dispatch/args.hpp"
#include "dispatch/command_registry.hpp"
#include "identity/aws_credentials.hpp"
#include "identity/cloud_credentials.hpp"
#include "identity/connection_secrets.hpp"
#include "identity/desktop_keychain.hpp"
#include "identity/gcloud_adc.hpp"
#include "identity/profile_lifecycle.hpp"
#include "memory/identity_store.hpp"
#include "memory/knowledge_base.hpp"
#include "sessions/rest_profile_credentials.hpp"
#include "sessions/rest_profile_key_move.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {
namespace {

// The workspace a profile command addresses and the key it names there. A key an older page made
// with the URL's user and token names the profile moved off it: nothing is written under it again.
struct ProfileAddress {
    // Settled first, since the key is looked up within it.
    std::string workspace;
    // The key to act on, which may differ from the one the page sent.
    std::string key;
};

// Resolves the optional workspaceId, falling back to the active workspace, and then maps the sent
// key within that workspace. The profile and secret handlers that act on one key go through here,
// so a page still holding an old key reaches the same profile and the same secret as one holding
// the new key. Using the sent key directly in a new handler would split the two.
ProfileAddress profile_address(const KnowledgeBase& kb, const Args& args, const std::string& sent_key) {
    std::string workspace = workspace_of(kb, args);
    std::string key = moved_rest_profile_key(kb, workspace, sent_key);
    // Both strings are locals that are not used again, so they are moved out.
    return {std::move(workspace), std::move(key)};
}

void register_workspace_lifecycle_commands(CommandRegistry& registry) {
    registry.add("list_workspaces", [](const CommandContext& ctx, const Args&) -> Json {
        // The handle is a temporary that lives until the whole return expression is done, so the
        // rows can be converted from it directly.
        return records(knowledge_base(ctx)->list_workspaces());
    });
    registry.add("get_active_workspace_id", [](const CommandContext& ctx, const Args&) -> Json {
        return knowledge_base(ctx)->get_active_workspace_id();
    });
    registry.add("create_workspace", [](const CommandContext& ctx, const Args& args) -> Json {
        const auto name = args.required<std::string>("name");
        // Colour and label may each be left out; they are passed on as empty optionals, which
        // keeps "not sent" apart from an empty text.
        const auto color = args.optional<std::string>("colorHex");
        const auto label = args.optional<std::string>("environmentLabel");
        return memory::record_to_json(knowledge_base(ctx)->create_workspace(name, color, label));
    });
    registry.add("rename_workspace", [](const CommandContext& ctx, const Args& args) -> Json {
        // More than a rename: colour and label go to the same call, also when they were not sent.
        const auto id = args.required<std::string>("workspaceId");
        const auto name = args.required<std::string>("name");
        const auto color = args.optional<std::string>("colorHex");
        const auto label = args.optional<std::string>("environmentLabel");
        return memory::record_to_json(knowledge_base(ctx)->rename_workspace(id, name, color, label));
    });
    registry.add("switch_workspace", [](const CommandContext& ctx, const Args& args) -> Json {
        // The knowledge base is found before the argument is decoded, because the object
        // expression of a call is evaluated ahead of its arguments. Before start-up has finished,
        // NotReady is therefore reported even if workspaceId is missing as well.
        knowledge_base(ctx)->set_active_workspace(args.required<std::string>("workspaceId"));
        return nullptr;
    });
    registry.add("delete_workspace", [](const CommandContext& ctx, const Args& args) -> Json {
        auto kb = knowledge_base(ctx);
        // Takes the keychain besides the knowledge base because a workspace's secrets are kept
        // outside its rows; deleting through the knowledge base alone would leave them behind.
        delete_workspace_and_secrets(*kb, *desktop_keychain(), args.required<std::string>("workspaceId"));
        return nullptr;
    });
}

void register_user_identity_commands(CommandRegistry& registry) {
    registry.add("get_user_identity", [](const CommandContext& ctx, const Args&) -> Json {
        return knowledge_base(ctx)->get_user_identity().to_json();
    });
    registry.add("update_user_identity", [](const CommandContext& ctx, const Args& args) -> Json {
        const auto display_name = args.optional<std::string>("displayName");
        const auto email = args.optional<std::string>("email");
        // Held in a local so that the write and the read after it use the same knowledge base.
        auto kb = knowledge_base(ctx);
        kb->update_user_identity(display_name, email);
        // Read back after the update, so the page gets the identity as it is now stored and not an
        // echo of what it sent; a field it left out is shown too.
        return kb->get_user_identity().to_json();
    });
}

void register_profile_commands(CommandRegistry& registry) {
    registry.add("register_connection_profile", [](const CommandContext& ctx, const Args& args) -> Json {
        // Read in the declared order, so a missing key is reported as the page expects.
        const auto key = args.required<std::string>("profileKey");
        const auto label = args.required<std::string>("label");
        const auto provider = args.required<std::string>("provider");
        const auto config = args.required<std::string>("publicConfigJson");
        // Tells only whether a secret goes with the profile. The secret itself is not an argument
        // here; it arrives through save_connection_credentials.
        const auto has_secret = args.required<bool>("hasSecret");
        auto kb = knowledge_base(ctx);
        // Comes after the required arguments and the knowledge base, as it needs both; the
        // optional workspaceId is decoded only now.
        const auto at = profile_address(*kb, args, key);
        return memory::record_to_json(save_connection_profile(*kb, *desktop_keychain(), at.workspace, at.key, label,
                                                              provider, config, has_secret));
    });
    registry.add("list_connection_profiles", [](const CommandContext& ctx, const Args& args) -> Json {
        auto kb = knowledge_base(ctx);
        // Not a plain read: the call is given the keychain as well, so that profiles with legacy
        // keys can be moved along with their secrets while they are listed.
        return records(list_profiles_moving_legacy_keys(*kb, *desktop_keychain(), workspace_of(*kb, args)));
    });
    registry.add("touch_connection_profile", [](const CommandContext& ctx, const Args& args) -> Json {
        auto kb = knowledge_base(ctx);
        // The required key is decoded while the call's arguments are built, so it is reported
        // before a malformed workspaceId, but after NotReady.
        const auto at = profile_address(*kb, args, args.required<std::string>("profileKey"));
        kb->touch_connection_profile(at.workspace, at.key);
        return nullptr;
    });
    registry.add("forget_connection_profile", [](const CommandContext& ctx, const Args& args) -> Json {
        auto kb = knowledge_base(ctx);
        const auto at = profile_address(*kb, args, args.required<std::string>("profileKey"));
        // Works on both stores, the profile in the knowledge base and its secret in the keychain,
        // under the same resolved address.
        forget_connection_profile(*kb, *desktop_keychain(), at.workspace, at.key);
        return nullptr;
    });
    registry.add("connection_dependencies", [](const CommandContext& ctx, const Args& args) -> Json {
        auto kb = knowledge_base(ctx);
        const auto at = profile_address(*kb, args, args.required<std::string>("profileKey"));
        // Asked under the resolved key, so the report speaks of the same profile that
        // connection_delete_safe would act on for the same arguments.
        return kb->connection_dependency_report(at.workspace, at.key).to_json();
    });
    registry.add("connection_delete_safe", [](const CommandContext& ctx, const Args& args) -> Json {
        const std::string profile_key = args.required<std::string>("profileKey");
        // The mode text is turned into a DeleteMode before the knowledge base is looked at, so the
        // delete below works with a parsed mode and not with raw text.
        const DeleteMode mode = parse_delete_mode(args.required<std::string>("mode"));
        auto kb = knowledge_base(ctx);
        const auto at = profile_address(*kb, args, profile_key);
        return connection_delete_safe(*kb, *desktop_keychain(), at.workspace, at.key, mode).to_json();
    });
}

// Secrets are kept per workspace: these commands take an optional workspaceId like the profile
// commands, and the active workspace otherwise.
void register_secret_commands(CommandRegistry& registry) {
    registry.add("save_connection_credentials", [](const CommandContext& ctx, const Args& args) -> Json {
        const std::string profile_key = args.required<std::string>("profileKey");
        const std::string payload = args.required<std::string>("secretPayload");
        auto kb = knowledge_base(ctx);
        const auto at = profile_address(*kb, args, profile_key);
        // workspace_of takes a sent id as it is, without looking it up. This check keeps a secret
        // from being filed in the keychain under a workspace that does not exist, where no profile
        // could refer to it.
        if (!kb->get_workspace(at.workspace)) throw InvalidInput("workspace not found");
        save_credential_secret(*desktop_keychain(), at.workspace, at.key, payload);
        return nullptr;
    });
    // Never the secret itself: null when none is stored, else the names of its fields.
    registry.add("load_connection_credentials", [](const CommandContext& ctx, const Args& args) -> Json {
        const std::string profile_key = args.required<std::string>("profileKey");
        auto kb = knowledge_base(ctx);
        const auto at = profile_address(*kb, args, profile_key);
        // The stored payload is loaded in this process, but only its description goes into the
        // answer; returning the loaded value directly would hand the secret to the page.
        return describe_stored_secret(load_credential_secret(*desktop_keychain(), at.workspace, at.key));
    });
    registry.add("delete_connection_credentials", [](const CommandContext& ctx, const Args& args) -> Json {
        const std::string profile_key = args.required<std::string>("profileKey");
        auto kb = knowledge_base(ctx);
        const auto at = profile_address(*kb, args, profile_key);
        // Removes the secret only; the profile stays until forget_connection_profile or
        // connection_delete_safe is used.
        delete_credential_secret(*desktop_keychain(), at.workspace, at.key);
        return nullptr;
    });
}

void register_discovery_commands(CommandRegistry& registry) {
    // The three detect commands do not touch the knowledge base, so they can answer before it is
    // published.
    registry.add("detect_aws_credentials", [](const CommandContext&, const Args&) -> Json {
        return aws_credentials::detect_aws_with_env(aws_credentials::Env::system()).to_json();
    });
    registry.add("detect_gcloud_credentials", [](const CommandContext&, const Args&) -> Json {
        return gcloud_adc::detect_adc().to_json();
    });
    registry.add("detect_cloud_credentials", [](const CommandContext&, const Args& args) -> Json {
        // The connector is optional: an absent or null one is passed on as an empty string.
        const std::string connector = args.optional<std::string>("connectorId").value_or("");
        return cloud_credentials::detect_cloud_credentials(connector, cloud_credentials::Env::system()).to_json();
    });
    registry.add("apply_detected_credentials", [](const CommandContext& ctx, const Args& args) -> Json {
        const std::string profile_key = args.required<std::string>("profileKey");
        const std::string connector = args.required<std::string>("connectorId");
        auto kb = knowledge_base(ctx);
        const auto at = profile_address(*kb, args, profile_key);
        // The same guard as in save_connection_credentials: the workspace must exist before
        // anything is handed to the keychain under its id.
        if (!kb->get_workspace(at.workspace)) throw InvalidInput("workspace not found");
        return apply_detected_credentials(*desktop_keychain(), cloud_credentials::Env::system(), at.workspace, at.key,
                                          connector);
    });
}

}  // namespace

// Publishes the groups in one call. None of them uses what another has registered, so their order
// carries no dependency.
void register_identity_commands(CommandRegistry& registry) {
    register_workspace_lifecycle_commands(registry);
    register_user_identity_commands(registry);
    register_profile_commands(registry);
    register_secret_commands(registry);
    register_discovery_commands(registry);
}

}  // namespace varnoth
