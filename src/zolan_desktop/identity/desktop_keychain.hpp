// The process's keychain: the desktop Secret Service unless something else was put in place
// (tests use the in-memory one). Services take a SecretStore& so they never reach for this
// themselves; command handlers and the start-up wiring do.
#pragma once
#include "identity/keychain.hpp"
#include "memory/secret_store.hpp"

#include <memory>

namespace varnoth {

std::shared_ptr<SecretStore> desktop_keychain();
void use_keychain(std::shared_ptr<SecretStore> store);

// The knowledge base's per-workspace secrets (run-target keys and the like) on this keychain.
memory::WorkspaceSecrets desktop_workspace_secrets();

}  // namespace varnoth
