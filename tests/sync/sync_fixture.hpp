// Sync tests: commands through the dispatcher on a fresh knowledge base, raw SQL for seeding.
#pragma once
#include "support/kb_command_test.hpp"

#include <string>

namespace varnoth::testing {

class SyncTest : public KbCommandTest {
public:
    void exec(const std::string& sql) {
        auto conn = kb_->acquire();
        conn->exec(sql);
    }
    void without_knowledge_base(const std::function<void()>& body) {
        runtime_->app->knowledge_base->set(nullptr);
        body();
        runtime_->app->knowledge_base->set(kb_);
    }
};

}  // namespace varnoth::testing
