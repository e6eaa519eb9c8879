// The engine a run is submitted with, and the saved connection it was built from when that can be
// told. A pipeline that names its connection runs only on that connection's engine.
#pragma once
#include "common/error.hpp"
#include "common/json.hpp"
#include "sessions/session_records.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace varnoth {
class KnowledgeBase;
class QueryEngine;
}  // namespace varnoth

namespace varnoth::runs {

struct RunEngine {
    RunEngine() = default;
    RunEngine(std::nullptr_t) {}
    // An engine alone (tests, tools) counts as one whose connection cannot be told.
    template <class Engine>
    RunEngine(std::shared_ptr<Engine> engine, std::optional<ProfileOrigin> profile = std::nullopt)
        : engine(std::move(engine)), profile(std::move(profile)) {}

    std::shared_ptr<const QueryEngine> engine;
    // The saved profile the engine was built from; none for a folder or settings typed in, for no
    // engine, and whenever it cannot be told which install the engine came from.
    std::optional<ProfileOrigin> profile;
};

// A run refused before anything was written or executed; the message says why and how to go on.
class RunRefused : public Error {
public:
    using Error::Error;
};

// The connection `spec` (a normalized spec document) names in `default_connection_id`; none when
// absent, null or empty. A value of another type cannot say which connection it means and is
// refused (RunRefused).
std::optional<std::string> named_connection(const std::string& pipeline_id, const Json& spec);

// Throws RunRefused unless the pipeline names no connection, or `engine` was built from the
// profile of that key in the active workspace. Nothing is switched: the user activates it.
void check_run_connection(const KnowledgeBase& kb, const std::string& pipeline_id, const Json& spec,
                          const RunEngine& engine);

}  // namespace varnoth::runs
