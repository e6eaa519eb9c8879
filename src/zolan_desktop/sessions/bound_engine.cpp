#include "sessions/bound_engine.hpp"

#include "sessions/analytical_session.hpp"
#include "sessions/guardrails.hpp"

namespace varnoth {

BoundEngine::BoundEngine(const AppState& app, std::optional<std::string> install, std::string work)
    : app_(&app), install_(std::move(install)), work_(std::move(work)) {}

BoundEngine BoundEngine::to_active(const AppState& app, std::string work) {
    return BoundEngine(app, active_install_name(app), std::move(work));
}

EngineRef BoundEngine::engine() const {
    reached_ = true;
    // The install is named for the very engine handed out: one installed meanwhile is refused,
    // never handed out under the earlier install's name.
    EngineRef engine = app_->active_engine->get();
    if (!install_ || install_name_of(*app_, engine) != install_) throw StaleSession(changed_reason());
    return engine;
}

bool BoundEngine::still_active() const {
    return install_ && active_install_name(*app_) == install_;
}

std::string BoundEngine::changed_reason() const {
    if (!install_)
        return "The engine " + work_ + " began on is not known, so its SQL was not run. Start it again on the active engine.";
    return "The active engine changed since " + work_ + " began: its SQL was written for the engine it began on and "
           "was not run on the new one. Start it again on the active engine.";
}

}  // namespace varnoth
