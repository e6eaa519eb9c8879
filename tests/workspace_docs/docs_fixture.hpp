// Workspace documents tests: a second workspace and switching to it, made in the store.
#pragma once
#include "support/kb_command_test.hpp"

#include <string>

namespace varnoth::testing {

class DocsTest : public KbCommandTest {
protected:
    // A second workspace made directly in the store, as one created while the app runs.
    std::string add_workspace(const std::string& id) {
        auto conn = kb_->acquire();
        conn->execute("INSERT INTO workspaces (workspace_id, name) VALUES (?1, ?2)", {id, "name " + id});
        return id;
    }
    void switch_to(const std::string& id) {
        auto conn = kb_->acquire();
        conn->execute("UPDATE schema_meta SET value = ?1 WHERE key = 'identity.active_workspace_id'", {id});
    }
};

inline constexpr std::size_t kLimit = 262'144;

}  // namespace varnoth::testing
