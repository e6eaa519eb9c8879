/*
 * Decides whether a pipeline may run on the engine at hand. check_run_connection gets the wanted
 * key from named_connection, compares it with the engine's saved profile in the active workspace,
 * and on a mismatch throws RunRefused with the reason from describe_active. It activates nothing
 * itself.
 */
#include "runs/run_engine.hpp"

#include "common/json_describe.hpp"
#include "memory/knowledge_base.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::runs {

namespace {

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// What the refusal says of the engine in the slot.
std::string describe_active(const RunEngine& engine, const std::string& active_workspace) {
    // The order matters: each test relies on the ones before it, and the profile is dereferenced
    // only once it is known to exist.
    if (!engine.engine) return "no engine is active";
    if (!engine.profile) return "the active engine was not built from a saved connection (or it cannot be told which)";
    if (engine.profile->workspace_id != active_workspace)
        return "the active engine is connection " + quoted(engine.profile->key) + " of another workspace";
    return "the active engine is connection " + quoted(engine.profile->key);
}

}  // namespace

std::optional<std::string> named_connection(const std::string& pipeline_id, const Json& spec) {
    if (!spec.is_object() || !spec.contains("default_connection_id")) return std::nullopt;
    const Json& value = spec["default_connection_id"];
    if (value.is_null()) return std::nullopt;
    if (!value.is_string())
        throw RunRefused("pipeline " + quoted(pipeline_id) + " was not run: its default_connection_id is " +
                         describe_json_value(value) + ", not a connection key");
    std::string key = value.get<std::string>();
    if (key.empty()) return std::nullopt;
    return key;
}

void check_run_connection(const KnowledgeBase& kb, const std::string& pipeline_id, const Json& spec,
                          const RunEngine& engine) {
    const std::optional<std::string> wanted = named_connection(pipeline_id, spec);
    // A pipeline that names no connection is accepted with whatever engine is there, even none.
    if (!wanted) return;
    // Profile keys are unique only within a workspace; the key names the active workspace's profile.
    const std::string workspace = kb.get_active_workspace_id();
    // Key and workspace must both match: with "sales" wanted in active workspace "w1", an engine
    // built from profile "sales" of "w2" is refused.
    if (engine.engine && engine.profile && engine.profile->key == *wanted && engine.profile->workspace_id == workspace)
        return;
    throw RunRefused("pipeline " + quoted(pipeline_id) + " runs against connection " + quoted(*wanted) + ", but " +
                     describe_active(engine, workspace) + ": activate " + quoted(*wanted) + " to run it");
}

}  // namespace varnoth::runs
