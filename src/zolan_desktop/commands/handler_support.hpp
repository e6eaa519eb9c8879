// Small pieces every handler file needs: the knowledge base from the context, the workspace a
// command addresses, and row records as a JSON list.
#pragma once
#include "app/app_state.hpp"
#include "memory/row_record.hpp"
#include "memory/taken_id.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth {

class Args;
struct CommandContext;

// The knowledge base, or throws NotReady(not_ready_message) before start-up has published it.
// Many commands word that failure their own way, kDatabaseNotReady.
inline constexpr const char* kDatabaseNotReady = "Database not initialized";
KnowledgeBaseRef knowledge_base(const CommandContext& ctx,
                                std::string_view not_ready_message = "Knowledge base not initialized");

// The given workspace id exactly as sent, or the active workspace when it is absent or null.
std::string workspace_of(const KnowledgeBase& kb, const std::optional<std::string>& workspace_id);
// The same, reading the optional "workspaceId" argument now (after the knowledge base was found).
std::string workspace_of(const KnowledgeBase& kb, const Args& args);

// A required array of strings, with the decoder's messages for anything else.
std::vector<std::string> required_strings(const Args& args, std::string_view key);

// The optional "create" flag a page's form sends when it saves a new record: an id another record
// holds is then refused instead of written over.
memory::SaveMode save_mode(const Args& args);

// The row count a list command asks its store for: a negative limit (read by SQLite as "no limit")
// or one past the cap lists the cap, so no caller makes one answer carry a table that only grows;
// 0 stays none.
inline std::int64_t bounded_list_limit(std::int64_t asked, std::int64_t cap) {
    return asked < 0 || asked > cap ? cap : asked;
}

// The rows as a JSON array of records, in order.
template <class Rows>
Json records(const Rows& rows) {
    return memory::records_to_json(rows);
}

// Values with their own to_json, as a JSON array in order.
template <class Items>
Json json_list(const Items& items) {
    Json list = Json::array();
    for (const auto& item : items) list.push_back(item.to_json());
    return list;
}

// One row record, or null when there is none.
template <class Row>
Json row_or_null(const std::optional<Row>& row) {
    return row ? memory::record_to_json(*row) : Json(nullptr);
}

}  // namespace varnoth
