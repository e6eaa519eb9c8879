#include "app/startup_task.hpp"

#include "app/app_state.hpp"
#include "common/guarded.hpp"
#include "common/log.hpp"
#include "identity/desktop_keychain.hpp"
#include "identity/oidc/refresh_loop.hpp"
#include "mcp_server/mcp_endpoint.hpp"
#include "memory/knowledge_base.hpp"
#include "run_target/run_targets.hpp"
#include "sessions/rest_profile_key_move.hpp"

#include <iostream>
#include <memory>

namespace varnoth {

namespace {

using KnowledgeBaseSlot = std::shared_ptr<Guarded<KnowledgeBaseRef>>;
using EngineSlot = std::shared_ptr<Guarded<EngineRef>>;

// The sign-in refresh loop: a check at once, then every 900 s, on its own thread.
void start_identity_refresh(KnowledgeBaseSlot knowledge_base) { oidc::start_identity_refresh(std::move(knowledge_base)); }

// The loopback MCP endpoint (VARNOTH_MCP_PORT, default 53180); a bind failure leaves the app running.
void start_mcp_server(KnowledgeBaseSlot knowledge_base, EngineSlot active_engine) {
    mcp_server::start_process_endpoint({std::move(knowledge_base), std::move(active_engine)}, *desktop_keychain());
}

void run_with_slots(const KnowledgeBaseSlot& kb_slot, const EngineSlot& engine_slot,
                    const std::filesystem::path& data_dir) {
    std::shared_ptr<KnowledgeBase> kb;
    try {
        kb = std::make_shared<KnowledgeBase>(KnowledgeBase::init(data_dir / "knowledge.db"));
    } catch (const std::exception& e) {
        // Commands keep answering "Knowledge base not initialized"; a restart is the only retry.
        std::cerr << "Failed to initialize knowledge base: " << e.what() << "\n";
        return;
    }

    try {
        std::int64_t cleaned = kb->cleanup_expired_dry_run_temp_artifacts();
        if (cleaned > 0) std::cout << "Cleaned " << cleaned << " expired dry-run temp artifact(s).\n" << std::flush;
    } catch (const std::exception& e) {
        // A failed cleanup never keeps the knowledge base from being published; nothing is printed.
        log::debug("zolan_desktop::startup", std::string("dry-run cleanup failed: ") + e.what());
    }

    try {
        run_target::migrate_cleartext_secrets(*kb, *desktop_keychain());
    } catch (const std::exception& e) {
        // The rows keep their values and the move is tried again at the next start.
        log::warn("zolan_desktop::startup", std::string("run-target secrets not moved to the keychain: ") + e.what());
    }

    try {
        move_legacy_rest_profile_keys(*kb, *desktop_keychain());
    } catch (const std::exception& e) {
        // Each profile that stays is named by its own warning; this is the list itself failing.
        log::warn("zolan_desktop::startup",
                  std::string("REST profile keys not checked for a URL's token: ") + e.what());
    }

    kb_slot->set(std::move(kb));
    std::cout << "Knowledge base initialized successfully.\n" << std::flush;

    // Both services start only once the knowledge base is in place, in this order.
    start_identity_refresh(kb_slot);
    start_mcp_server(kb_slot, engine_slot);
}

}  // namespace

void run_startup_task(AppState& app, const std::filesystem::path& data_dir) {
    run_with_slots(app.knowledge_base, app.active_engine, data_dir);
}

void spawn_startup_task(AppState& app, std::filesystem::path data_dir) {
    // The thread keeps its own references to the two slots it touches, not to AppState.
    std::thread([kb = app.knowledge_base, engine = app.active_engine, dir = std::move(data_dir)] {
        run_with_slots(kb, engine, dir);
    }).detach();
}

}  // namespace varnoth
