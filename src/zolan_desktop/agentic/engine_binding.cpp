/*
 * Keeps a run's engine install as an event in the run's log and finds it again by event type. A
 * run without an install gets an explicit JSON null, which reads back as nullopt, just like a run
 * with no such event.
 */
#include "agentic/engine_binding.hpp"

#include "common/json.hpp"
#include "common/json_describe.hpp"
#include "memory/agent_run_store.hpp"
#include "memory/connection.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

namespace {
constexpr const char* kEngineBound = "engine_bound";
}

void record_run_engine(memory::Connection& conn, const std::string& run_id, const std::optional<std::string>& install) {
    Json payload = Json::object();
    payload["engine_install"] = install ? Json(*install) : Json(nullptr);
    memory::log_agent_event(conn, run_id, std::nullopt, kEngineBound, payload.dump());
}

std::optional<std::string> run_engine_install(memory::Connection& conn, const std::string& run_id) {
    // The first matching event in the order of the list decides: if its payload is unreadable or
    // holds null, the answer is nullopt and later events are not consulted.
    for (const auto& event : memory::list_agent_events(conn, run_id)) {
        if (event.event_type != kEngineBound) continue;
        Json payload = parse_json_or_discarded(event.payload_json);
        if (payload.is_object() && payload.contains("engine_install") && payload["engine_install"].is_string())
            return payload["engine_install"].get<std::string>();
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace varnoth
