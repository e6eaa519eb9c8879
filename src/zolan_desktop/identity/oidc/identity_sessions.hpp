// The signed-in session's life: the sign-in command's flow and its record, the current session,
// sign-out and one refresh cycle. Sign-in's record, sign-out and a refresh's write are serialised
// on one lock, and every sign-in or sign-out moves a generation counter, so a refresh that was in
// flight during a sign-out finds the session gone and writes nothing back.
#pragma once
#include "common/guarded.hpp"
#include "identity/oidc/signin_flow.hpp"
#include "memory/rows/meta_identity_rows.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace varnoth {
class KnowledgeBase;
}

namespace varnoth::oidc {

using KnowledgeBaseSlot = std::shared_ptr<Guarded<std::shared_ptr<KnowledgeBase>>>;

// An expired session stays current only this long (a refresh may be landing).
inline constexpr std::chrono::seconds kExpiryGrace{120};
inline constexpr std::chrono::seconds kRefreshThreshold{600};

class IdentitySessions {
public:
    explicit IdentitySessions(SignInDeps deps) : deps_(std::move(deps)) {}

    // identity_sign_in_with: provider check, broker check, the interactive sign-in, the record.
    memory::IdentitySessionRow sign_in_with(const KnowledgeBaseSlot& slot, std::string_view provider);

    // The current session while its tokens are valid (plus the grace); repairs a dangling pointer
    // and marks the session seen.
    std::optional<memory::IdentitySessionRow> current_session(const KnowledgeBase& kb) const;

    // Removes the current session's tokens, row and pointer and sets the mode "local"; then asks
    // the broker to revoke the refresh token where it publishes a revocation endpoint.
    void sign_out(const KnowledgeBase& kb);

    // Refreshes the current session's tokens when 600 s or less remain. Throws on failure.
    void refresh_cycle(const KnowledgeBaseSlot& slot, const std::function<bool()>& cancelled = {});

    const SignInDeps& deps() const { return deps_; }

private:
    SignInDeps deps_;
    std::mutex lock_;
    std::uint64_t generation_ = 0;  // guarded by lock_
};

// The process's instance (desktop keychain, xdg-open); tests put their own in place.
std::shared_ptr<IdentitySessions> identity_sessions();
void use_identity_sessions(std::shared_ptr<IdentitySessions> sessions);

}  // namespace varnoth::oidc
