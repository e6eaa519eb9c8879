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

    // The answer as JSON; a failed call fails the test with its message.
    Json ok(const std::string& name, const Json& args = Json::object()) const {
        auto answer = call(*runtime_->dispatcher, name, args.dump());
        EXPECT_TRUE(answer.ok) << name << ": " << answer.body;
        return answer.ok ? Json::parse(answer.body) : Json();
    }
    // The error message of a call that must fail.
    std::string error(const std::string& name, const Json& args = Json::object()) const {
        auto answer = call(*runtime_->dispatcher, name, args.dump());
        EXPECT_FALSE(answer.ok) << name << " succeeded: " << answer.body;
        return answer.body;
    }

    KnowledgeBase& kb() const { return *kb_; }
    const Dispatcher& dispatcher() const { return *runtime_->dispatcher; }

private:
    TempDir dir_;
    std::unique_ptr<AppRuntime> runtime_;
    std::shared_ptr<KnowledgeBase> kb_;
};

}  // namespace varnoth::testing
