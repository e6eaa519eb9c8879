#include "identity/desktop_keychain.hpp"

#include "common/guarded.hpp"
#include "identity/secret_service_keychain.hpp"

namespace varnoth {
namespace {

Guarded<std::shared_ptr<SecretStore>>& slot() {
    static Guarded<std::shared_ptr<SecretStore>> keychain(std::make_shared<SecretServiceKeychain>());
    return keychain;
}

}  // namespace

std::shared_ptr<SecretStore> desktop_keychain() { return slot().get(); }

void use_keychain(std::shared_ptr<SecretStore> store) { slot().set(std::move(store)); }

memory::WorkspaceSecrets desktop_workspace_secrets() { return memory::WorkspaceSecrets(desktop_keychain()); }

}  // namespace varnoth
