/*
 * Judges SQL by its code words alone, and keeps prepared statements in a list ordered by use,
 * found through a map whose keys are views into the list's own texts.
 */
#include "query_engine/pg_statements.hpp"

#include "common/ascii_case.hpp"
#include "sql/lexer.hpp"

#include <algorithm>

namespace varnoth {

// Doubt counts as a write: "WITH d AS (DELETE ...) SELECT ..." is false, and so is "SELECT ... FOR
// UPDATE", for its last word.
bool pg_statement_only_reads(std::string_view sql) {
    const std::vector<std::string_view> words = sql::code_words(sql);
    if (words.empty()) return false;
    static constexpr std::string_view kQueries[] = {"select", "values", "table", "with"};
    static constexpr std::string_view kWrites[] = {"insert", "update", "delete", "merge", "into"};
    const auto is = [](std::string_view word, const auto& list) {
        return std::any_of(std::begin(list), std::end(list),
                           [&](std::string_view known) { return text::equals_ignoring_ascii_case(word, known); });
    };
    if (!is(words.front(), kQueries)) return false;
    return std::none_of(words.begin(), words.end(), [&](std::string_view word) { return is(word, kWrites); });
}

std::optional<std::string> PgStatementCache::find(std::string_view sql) {
    auto it = by_sql_.find(sql);
    if (it == by_sql_.end()) return std::nullopt;
    entries_.splice(entries_.begin(), entries_, it->second);
    return it->second->name;
}

void PgStatementCache::add(std::string sql, std::string name) {
    entries_.push_front({std::move(sql), std::move(name)});
    // The key must view the stored text, not the moved-from parameter. The text must not be in the
    // cache yet, so callers try find() first.
    by_sql_[entries_.front().sql] = entries_.begin();
}

std::optional<std::string> PgStatementCache::forget(std::string_view sql) {
    auto it = by_sql_.find(sql);
    if (it == by_sql_.end()) return std::nullopt;
    auto entry = it->second;
    // The map goes first, as its key views the text that erasing the entry frees.
    by_sql_.erase(it);
    std::string name = std::move(entry->name);
    entries_.erase(entry);
    return name;
}

std::optional<std::string> PgStatementCache::take_to_close() {
    if (!unclosed_.empty()) {
        std::string name = std::move(unclosed_.back());
        unclosed_.pop_back();
        return name;
    }
    // With a capacity of 64, the 64th entry makes room for the next statement; at 63 nothing is
    // closed.
    if (entries_.empty() || entries_.size() < capacity_) return std::nullopt;
    return forget(entries_.back().sql);
}

}  // namespace varnoth
