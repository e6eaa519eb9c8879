#include "sessions/view_injection.hpp"

#include "common/log.hpp"
#include "common/unicode_text.hpp"
#include "memory/query_job_store.hpp"
#include "sql/ast_walk.hpp"
#include "sql/lexer.hpp"
#include "sql/parser.hpp"

#include <set>

namespace varnoth {

namespace {

std::string lower(std::string_view s) { return text::to_lower(s); }

// Table names the query reads that no CTE of its own defines, lower-cased.
std::set<std::string> referenced_tables(const sql::ParsedSql& parsed) {
    sql::QueryReferences refs = sql::walk_references(parsed);
    std::set<std::string> own_ctes;
    for (const auto& cte : refs.ctes) own_ctes.insert(lower(cte.name));
    std::set<std::string> names;
    for (const auto& scope : refs.scopes) {
        for (const auto& source : scope.sources) {
            if (source.kind != sql::SourceKind::Table || source.cte) continue;
            if (!source.table.schema.empty() || !source.table.catalog.empty()) continue;
            std::string name = lower(source.table.name);
            if (!own_ctes.count(name)) names.insert(name);
        }
    }
    return names;
}

}  // namespace

std::string inject_logical_view_ctes(std::string_view sql, const std::vector<memory::LogicalViewRow>& views,
                                     sql::Dialect dialect) {
    if (views.empty() || dialect == sql::Dialect::MongoDb) return std::string(sql);
    sql::ParsedSql parsed;
    std::set<std::string> referenced;
    try {
        parsed = sql::parse_sql(sql);
        if (!parsed.is_single_query()) return std::string(sql);
        referenced = referenced_tables(parsed);
    } catch (const std::exception& e) {
        log::warn("zolan_desktop::sessions", std::string("logical views not applied: ") + e.what());
        return std::string(sql);
    }

    std::string ctes;
    std::set<std::string> taken;
    for (const auto& view : views) {
        std::string name = lower(view.name);
        if (name.empty() || !referenced.count(name) || taken.count(name)) continue;
        if (!sql::parse_sql(view.sql_definition).is_single_query()) continue;
        taken.insert(name);
        if (!ctes.empty()) ctes += ", ";
        // Line breaks keep a trailing line comment of the definition from eating the parenthesis.
        ctes += sql::quote_identifier(dialect, name) + " AS (\n" + view.sql_definition + "\n)";
    }
    if (ctes.empty()) return std::string(sql);

    // The query parsed with its backticks rewritten, so they quote names here too.
    sql::Token first;
    const bool has_code = sql::Lexer(sql, 0, sql::Backticks::Quote).peek(first);
    auto words = sql::code_words(sql, sql::Backticks::Quote);
    if (has_code && !words.empty() && static_cast<size_t>(words[0].data() - sql.data()) == first.begin &&
        lower(words[0]) == "with") {
        std::string_view after_with = words[0];
        if (words.size() > 1 && lower(words[1]) == "recursive") after_with = words[1];
        size_t at = static_cast<size_t>(after_with.data() - sql.data()) + after_with.size();
        return std::string(sql.substr(0, at)) + " " + ctes + "," + std::string(sql.substr(at));
    }
    return "WITH " + ctes + " " + std::string(sql);
}

std::string inject_logical_view_ctes(const KnowledgeBase* kb, std::string_view sql, sql::Dialect dialect) {
    if (!kb || dialect == sql::Dialect::MongoDb) return std::string(sql);
    std::vector<memory::LogicalViewRow> views;
    try {
        views = memory::list_logical_views(*kb, 100);
    } catch (const std::exception& e) {
        log::warn("zolan_desktop::sessions", std::string("logical views not listed: ") + e.what());
        return std::string(sql);
    }
    return inject_logical_view_ctes(sql, views, dialect);
}

}  // namespace varnoth
