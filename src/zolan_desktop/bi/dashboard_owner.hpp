// Who owns a saved dashboard when the caller names nobody: the local user identity.
#pragma once
#include <optional>
#include <string>

namespace varnoth {
class KnowledgeBase;
}

namespace varnoth::bi {

// The trimmed `owner` when it is not blank; otherwise, from the identity, the email, display
// name, then user id of a signed-in OIDC user, or the display name, email, then user id in any
// other case. A value from the identity is kept as stored. An unreadable identity gives
// "local-user".
std::string choose_dashboard_owner(const KnowledgeBase& kb, const std::optional<std::string>& owner);

}  // namespace varnoth::bi
