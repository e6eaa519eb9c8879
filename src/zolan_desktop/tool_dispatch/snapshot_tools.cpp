/*
 * Each function here takes its arguments from the step input, hands them with the call's knowledge
 * base and the desktop keychain to a published-snapshot reader, and answers in two forms: the full
 * result as payload text and a few counts in the record's summary. A missing required argument
 * throws ToolFailure before the reader runs. Nothing is kept between calls.
 */
#include "tool_dispatch/snapshot_tools.hpp"

#include "identity/desktop_keychain.hpp"
#include "lakehouse_catalogs/published_snapshots.hpp"
#include "memory/knowledge_base.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

namespace {

// A non-negative JSON integer; anything else (negative, fractional, a string) asks for the default.
uint64_t row_limit(const Json& input) {
    // Parsed JSON such as 50 is an unsigned number and is used as given, 0 included; -5, 50.0 and
    // "50" are not, so they give kPeekDefaultRows.
    auto it = input.find("row_limit");
    return it != input.end() && it->is_number_unsigned() ? it->get<uint64_t>() : lakehouse_catalogs::kPeekDefaultRows;
}

}  // namespace

ToolSuccess run_snapshot_list_tool(const ToolCall& call) {
    const std::string asset = required_string(call.input, "snapshot.list", "asset_id");
    Json snapshots = Json::array();
    for (const auto& s : lakehouse_catalogs::list_published_asset_snapshots(*call.kb, *desktop_keychain(), asset))
        snapshots.push_back(s.to_json());
    // The count must be taken before the array is moved into the payload below; afterwards it
    // would describe a moved-from value.
    Json summary = {{"snapshot_count", snapshots.size()}};
    return {Json{{"snapshots", std::move(snapshots)}}.dump(),
            tool_record(call.tool_name, std::move(summary), 0.75,
                        "Snapshot ids derived from local paths or cloud object storage (S3/GCS) via sink profile "
                        "credentials")};
}

ToolSuccess run_snapshot_diff_tool(const ToolCall& call) {
    const std::string asset = required_string(call.input, "snapshot.diff", "asset_id");
    const std::string from = required_string(call.input, "snapshot.diff", "from_snapshot_id");
    const std::string to = required_string(call.input, "snapshot.diff", "to_snapshot_id");
    const auto diff = lakehouse_catalogs::diff_published_asset_snapshots(*call.kb, *desktop_keychain(), asset, from, to);
    Json summary = {{"added", diff.added_files.size()}, {"removed", diff.removed_files.size()}};
    return {Json{{"diff", diff.to_json()}}.dump(),
            tool_record(call.tool_name, std::move(summary), 0.7,
                        "Structural snapshot diff (Delta file sets or Iceberg metadata ordering)")};
}

ToolSuccess run_time_travel_tool(const ToolCall& call) {
    const std::string asset = required_string(call.input, "time_travel", "asset_id");
    // snapshot_id is optional here, unlike the two ids of the diff: when it is absent the reader
    // gets an empty optional and the call does not fail.
    const auto result = lakehouse_catalogs::read_published_asset_snapshot_limited(
        *call.kb, *desktop_keychain(), asset, input_string(call.input, "snapshot_id"), row_limit(call.input));
    Json summary = {{"row_count", result.row_count}, {"columns", result.columns.size()}};
    return {Json{{"result", result.to_json()}}.dump(),
            tool_record(call.tool_name, std::move(summary), 0.65,
                        "Bounded read on Delta or Iceberg snapshots (cloud/local). Iceberg cloud reads resolve "
                        "manifest-list -> manifest -> Parquet data files under a 100k-row cap.")};
}

}  // namespace varnoth
