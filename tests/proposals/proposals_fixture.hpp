// The proposals tests' fixture: the shared command fixture, a short enqueue, raw SQL and a
// test-only trigger that forces a failure inside a write.
#pragma once
#include "support/kb_command_test.hpp"

#include <string>
#include <vector>

namespace varnoth::testing {

class ProposalsTest : public KbCommandTest {
protected:
    void TearDown() override {
        KbCommandTest::TearDown();
        runtime_->app->active_engine->set(nullptr);
    }

    // A proposal with only the required keys, the given kind and revision content.
    static Json enqueue(const std::string& request_id, const std::string& kind = "ops_policy",
                        const std::string& proposed = "{}", const Json& extra = Json::object()) {
        Json input = {{"requestId", request_id}, {"kind", kind},           {"title", "t " + request_id},
                      {"beforeJson", "{}"},       {"proposedJson", proposed}, {"afterPreviewJson", "{}"}};
        for (const auto& [k, v] : extra.items()) input[k] = v;
        return ok("enqueue_unified_proposal", {{"input", input}});
    }
    void exec(const std::string& sql) {
        auto conn = kb_->acquire();
        conn->exec(sql);
    }
    // Aborts every `event` (INSERT, UPDATE) on `table`.
    void abort_on(const std::string& event, const std::string& table) {
        exec("CREATE TRIGGER test_abort_" + table + " BEFORE " + event + " ON " + table +
             " BEGIN SELECT RAISE(ABORT, 'forced failure'); END");
    }
    static std::vector<std::string> keys_of(const Json& object) {
        std::vector<std::string> keys;
        for (const auto& [key, _] : object.items()) keys.push_back(key);
        return keys;
    }
};

inline constexpr std::size_t kLimit = 262'144;

}  // namespace varnoth::testing
