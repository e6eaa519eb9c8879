// The desktop keychain through libsecret (the Secret Service on the session bus). Items carry two
// attributes, "service" and "account"; each call opens the service, so a keychain that starts
// late is found on the next call.
#pragma once
#include "identity/keychain.hpp"

namespace varnoth {

class SecretServiceKeychain final : public SecretStore {
public:
    std::optional<std::string> get(const std::string& service, const std::string& account) override;
    void set(const std::string& service, const std::string& account, const std::string& secret) override;
    bool remove(const std::string& service, const std::string& account) override;
};

}  // namespace varnoth
