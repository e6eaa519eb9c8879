// The desktop keychain as the back end sees it: secret texts addressed by a service and an account.
// SecretServiceKeychain talks to the desktop's Secret Service; InMemoryKeychain is the double for
// tests. Failures are KeychainError with the texts the page receives.
#pragma once
#include "common/error.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace varnoth {

class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The stored text, or nothing when no entry exists.
    virtual std::optional<std::string> get(const std::string& service, const std::string& account) = 0;
    // Stores the text, replacing any previous one.
    virtual void set(const std::string& service, const std::string& account, const std::string& secret) = 0;
    // True when an entry was removed; a missing entry is not an error.
    virtual bool remove(const std::string& service, const std::string& account) = 0;
};

class KeychainError : public Error {
public:
    enum class Kind { unreachable, locked, failure, not_utf8, ambiguous };
    KeychainError(Kind kind, const std::string& message) : Error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

class InMemoryKeychain final : public SecretStore {
public:
    std::optional<std::string> get(const std::string& service, const std::string& account) override {
        std::lock_guard lock(mutex_);
        auto it = entries_.find({service, account});
        if (it == entries_.end()) return std::nullopt;
        return it->second;
    }
    void set(const std::string& service, const std::string& account, const std::string& secret) override {
        std::lock_guard lock(mutex_);
        entries_[{service, account}] = secret;
    }
    bool remove(const std::string& service, const std::string& account) override {
        std::lock_guard lock(mutex_);
        return entries_.erase({service, account}) > 0;
    }

private:
    std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::string> entries_;
};

}  // namespace varnoth
