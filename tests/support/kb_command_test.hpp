// One runtime for the test binary; every test gets a fresh knowledge base in a temporary
// directory, placed in the knowledge-base slot, and calls commands as the page does.
#pragma once
#include "app/app_runtime.hpp"
#include "dispatch/dispatch_fixture.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace varnoth::testing {

class KbCommandTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!runtime_) runtime_ = build_app_runtime(nullptr).release();
    }
    void SetUp() override {
        kb_ = std::make_shared<KnowledgeBase>(KnowledgeBase::init(dir_ / "knowledge.db"));
        runtime_->app->knowledge_base->set(kb_);
    }
    void TearDown() override { runtime_->app->knowledge_base->set(nullptr); }

public:
    // The answer of a command that must succeed, parsed.
    static Json ok(const std::string& name, const Json& args = Json::object()) {
        return call_ok(*runtime_->dispatcher, name, args);
    }
    // The error text of a command that must fail.
    static std::string error(const std::string& name, const Json& args = Json::object()) {
        return call_error(*runtime_->dispatcher, name, args);
    }

    static Json approval(const Json& proposal_id, const Json& extra = Json::object()) {
        return approval_args(*runtime_->dispatcher, proposal_id, extra);
    }

protected:
    std::int64_t count(const std::string& sql) {
        auto conn = kb_->acquire();
        return conn->query_int(sql).value_or(-1);
    }

    static std::string bytes(std::size_t n, char c = 'x') { return std::string(n, c); }

    static inline AppRuntime* runtime_ = nullptr;
    TempDir dir_;
    std::shared_ptr<KnowledgeBase> kb_;
};

inline std::string size_error(const std::string& label, std::size_t n) {
    return "KB metadata contract violation: '" + label + "' payload is " + std::to_string(n) +
           " bytes (limit 262144 bytes)";
}

}  // namespace varnoth::testing
