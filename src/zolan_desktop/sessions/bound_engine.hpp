// An engine taken for work whose SQL is written for it and run later, across model calls: an
// agent run's steps, a decomposed analysis. Each use reads the slot again and hands out its
// engine only while that engine's install is still the one the work began on; once another
// engine is installed it refuses with the reason, so SQL written for one engine is never run
// on another.
#pragma once
#include "app/app_state.hpp"

#include <atomic>
#include <optional>
#include <string>

namespace varnoth {

class BoundEngine {
public:
    // Bound to the install a record names; none (a record that names no install) refuses every
    // use. `work` names the work in the refusal: "this run", "this analysis".
    BoundEngine(const AppState& app, std::optional<std::string> install, std::string work);
    // Bound to the engine active now.
    static BoundEngine to_active(const AppState& app, std::string work);

    BoundEngine(const BoundEngine&) = delete;
    BoundEngine& operator=(const BoundEngine&) = delete;

    const std::optional<std::string>& install() const { return install_; }

    // The active engine (null when none is configured) while it is the bound install's; throws
    // StaleSession with the reason otherwise.
    EngineRef engine() const;
    // Whether the bound install is still the active one; asks nothing of the engine.
    bool still_active() const;
    // Whether engine() was called: the work reached the engine.
    bool reached() const { return reached_.load(); }
    // The refusal's text.
    std::string changed_reason() const;

private:
    const AppState* app_;
    std::optional<std::string> install_;
    std::string work_;
    mutable std::atomic<bool> reached_{false};
};

}  // namespace varnoth
