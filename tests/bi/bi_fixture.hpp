// BI tests: commands through the dispatcher on a fresh knowledge base, with raw SQL for seeding
// and for moving timestamps instead of sleeping.
#pragma once
#include "support/kb_command_test.hpp"

#include <string>

namespace varnoth::testing {

class BiTest : public KbCommandTest {
public:
    void exec(const std::string& sql) {
        auto conn = kb_->acquire();
        conn->exec(sql);
    }
    std::string text(const std::string& sql) {
        auto conn = kb_->acquire();
        return conn->query_text(sql).value_or("<none>");
    }
    // Every command of `names` answers `message` while no knowledge base is open.
    void expect_not_ready(std::initializer_list<std::pair<const char*, Json>> calls, const std::string& message) {
        runtime_->app->knowledge_base->set(nullptr);
        for (const auto& [name, args] : calls) EXPECT_EQ(error(name, args), message) << name;
        runtime_->app->knowledge_base->set(kb_);
    }
};

}  // namespace varnoth::testing
