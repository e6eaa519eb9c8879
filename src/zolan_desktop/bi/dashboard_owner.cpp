/*
 * Picks the owner by falling through candidates, from the caller's value to the stored identity,
 * with blank text counting as absent.
 */
#include "bi/dashboard_owner.hpp"

#include "common/unicode_text.hpp"
#include "memory/identity_store.hpp"
#include "memory/knowledge_base.hpp"

#include <exception>

namespace varnoth::bi {
namespace {

bool present(const std::optional<std::string>& value) { return value && !text::trim(*value).empty(); }

}  // namespace

std::string choose_dashboard_owner(const KnowledgeBase& kb, const std::optional<std::string>& owner) {
    if (present(owner)) return std::string(text::trim(*owner));
    UserIdentity identity;
    try {
        identity = kb.get_user_identity();
    } catch (const std::exception&) {
        return "local-user";
    }
    // Both conditions are needed: an identity in "oidc" mode without a session counts as signed
    // out, so its display name is tried before its email.
    const bool signed_in = identity.mode == "oidc" && identity.session.has_value();
    const auto& first = signed_in ? identity.email : identity.display_name;
    const auto& second = signed_in ? identity.display_name : identity.email;
    if (present(first)) return *first;
    if (present(second)) return *second;
    // The last candidate is returned without a blank test.
    return identity.user_id;
}

}  // namespace varnoth::bi
