// A runtime with a fresh knowledge base in a temporary folder and a chosen keychain; commands are
// invoked exactly as the page invokes them.
#pragma once
#include "app/app_runtime.hpp"
#include "dispatch_fixture.hpp"
#include "identity/desktop_keychain.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace varnoth::testing {

class IdentityRuntime {
public:
    explicit IdentityRuntime(std::shared_ptr<SecretStore> keychain) : runtime_(build_app_runtime(nullptr)) {
        use_keychain(std::move(keychain));
        kb_ = std::make_shared<KnowledgeBase>(KnowledgeBase::init(dir_ / "knowledge.db"));
        runtime_->app->knowledge_base->set(kb_);
    }

    Json ok(const std::string& name, const Json& args = Json::object()) const {
        return call_ok(*runtime_->dispatcher, name, args);
    }
    std::string error(const std::string& name, const Json& args = Json::object()) const {
        return call_error(*runtime_->dispatcher, name, args);
    }

    KnowledgeBase& kb() const { return *kb_; }
    const Dispatcher& dispatcher() const { return *runtime_->dispatcher; }

private:
    TempDir dir_;
    std::unique_ptr<AppRuntime> runtime_;
    std::shared_ptr<KnowledgeBase> kb_;
};

}  // namespace varnoth::testing
