// A keychain that refuses every call, as a locked or unreachable one does.
#pragma once
#include "identity/keychain.hpp"

#include <string>

namespace varnoth::testing {

// Stands in for a failing keychain: get, set and remove all throw a KeychainError with the message
// and kind given at construction, by default a locked one.
class RefusingKeychain final : public SecretStore {
public:
    explicit RefusingKeychain(std::string message = "keychain is locked",
                              KeychainError::Kind kind = KeychainError::Kind::locked)
        : message_(std::move(message)), kind_(kind) {}

    std::optional<std::string> get(const std::string&, const std::string&) override { fail(); }
    void set(const std::string&, const std::string&, const std::string&) override { fail(); }
    bool remove(const std::string&, const std::string&) override { fail(); }

private:
    // Being noreturn lets get and remove end without a return value.
    [[noreturn]] void fail() const { throw KeychainError(kind_, message_); }

    std::string message_;
    KeychainError::Kind kind_;
};

}  // namespace varnoth::testing
