/*
 * The model settings of the workspace in call.workspace_id are shown, or one of them is changed
 * while the rest is kept. Both changing tools read the current row first, because a preview
 * displays it and a write has to hand its other values back. After an approved write the row is
 * read again, so the answer shows what the store now holds. The accuracy tool also adds a note on
 * what the chosen mode means.
 */
#include "tool_dispatch/llm_settings_tools.hpp"

#include "common/ascii_case.hpp"
#include "common/unicode_text.hpp"
#include "memory/workspace_docs_store.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

namespace {

Json settings_object(const memory::WorkspaceLlmSettingsRow& row) {
    Json j = Json::object();
    j["adapter_id"] = row.adapter_id;
    j["accuracy_mode"] = row.accuracy_mode;
    // The row keeps offline as a number; 0 becomes false and any other value true.
    j["offline"] = row.offline != 0;
    return j;
}

}  // namespace

std::string accuracy_mode_tier_note(std::string_view mode) {
    // Whole words are compared after trimming and lower-casing: " MAX " gets the max/high note,
    // while "maximum" falls through to the custom one. An unknown mode is described, not refused.
    const std::string m = text::ascii_lower(text::trim(mode));
    if (m == "low" || m == "fast") return "fast/low: lowest latency; higher hallucination risk for complex grounding";
    if (m == "normal" || m == "balanced") return "balanced/normal: default compromise between latency and grounding";
    if (m == "max" || m == "high" || m == "accurate")
        return "max/high: slowest; best-effort higher grounding (not a guarantee against silent schema drift)";
    return "custom/unknown: verify adapter capabilities; treat outputs as provisional until validated";
}

ToolSuccess run_llm_workspace_settings_tool(const ToolCall& call) {
    auto row = memory::get_workspace_llm_settings(*call.kb, call.workspace_id);
    Json summary = {{"adapter_id", row.adapter_id}, {"accuracy_mode", row.accuracy_mode}};
    return {settings_object(row).dump(),
            tool_record(call.tool_name, std::move(summary), 0.95, "Workspace LLM settings from KB")};
}

// "approved" in the step input is ignored: only a person's approval of the step writes.
ToolSuccess run_llm_select_adapter_tool(const ToolCall& call) {
    const std::string adapter = required_string(call.input, "llm.select_adapter", "adapter_id");
    // Needed on both paths: the preview shows these settings, and the write below passes
    // accuracy_mode and offline back unchanged.
    auto current = memory::get_workspace_llm_settings(*call.kb, call.workspace_id);
    Json payload = {{"ok", true}, {"proposal", !call.human_approved}};
    if (!call.human_approved) {
        Json settings = settings_object(current);
        // The wish stands beside the current value instead of replacing it. With "a" stored and
        // "b" asked for, the preview has adapter_id "a" and would_set_adapter_id "b".
        settings["would_set_adapter_id"] = adapter;
        payload["settings"] = std::move(settings);
        return {payload.dump(), tool_record(call.tool_name, {{"proposal", true}}, 0.55,
                                            "Proposal-only adapter selection (no KB writes unless approved=true)")};
    }
    // The upsert takes all three settings, so the two this tool does not change must come from
    // current or they would be overwritten.
    memory::upsert_workspace_llm_settings(*call.kb, call.workspace_id, adapter, current.accuracy_mode,
                                          current.offline != 0);
    auto after = memory::get_workspace_llm_settings(*call.kb, call.workspace_id);
    payload["settings"] = settings_object(after);
    return {payload.dump(), tool_record(call.tool_name, {{"proposal", false}, {"adapter_id", after.adapter_id}}, 0.85,
                                        "Persisted workspace adapter pin (approved path)")};
}

ToolSuccess run_llm_set_accuracy_mode_tool(const ToolCall& call) {
    const std::string mode = required_string(call.input, "llm.set_accuracy_mode", "accuracy_mode");
    // Worked out before the approval test, so previews and writes both carry it.
    const std::string note = accuracy_mode_tier_note(mode);
    auto current = memory::get_workspace_llm_settings(*call.kb, call.workspace_id);
    Json payload = {{"ok", true}, {"proposal", !call.human_approved}, {"tier_note", note}};
    if (!call.human_approved) {
        Json settings = settings_object(current);
        settings["would_set_accuracy_mode"] = mode;
        payload["settings"] = std::move(settings);
        return {payload.dump(), tool_record(call.tool_name, {{"proposal", true}}, 0.55,
                                            "Proposal-only accuracy mode change (no KB writes unless approved=true)")};
    }
    // mode goes to the store as the step wrote it; the trimming and lower-casing serve only the
    // note. The adapter and the offline flag are handed back as they were read.
    memory::upsert_workspace_llm_settings(*call.kb, call.workspace_id, current.adapter_id, mode, current.offline != 0);
    auto after = memory::get_workspace_llm_settings(*call.kb, call.workspace_id);
    // Built from the row read after the write, so this and the summary report the stored mode
    // rather than echo the input.
    payload["settings"] = settings_object(after);
    return {payload.dump(),
            tool_record(call.tool_name, {{"proposal", false}, {"accuracy_mode", after.accuracy_mode}}, 0.85,
                        "Persisted workspace accuracy mode with explicit tier note (approved path)")};
}

}  // namespace varnoth
