/*
 * Finds a DDL statement by its name across the table families. The first lookup gathers the
 * families' statements into one hash map, and later lookups read that same map. A name used twice
 * and a name that does not exist both end in std::logic_error, so a mistake in the DDL texts or in
 * a caller's key shows up as an exception rather than as an empty statement.
 */
#include "memory/schema/ddl.hpp"

#include <stdexcept>
#include <string>
#include <unordered_map>

namespace varnoth::ddl {

namespace {

using Family = std::span<const Statement> (*)();

// A new family has to be added here as well as declared in the header; otherwise its own function
// works but statement() cannot find its names. The order has no effect on lookups, because names
// must be unique across families.
constexpr Family kFamilies[] = {
    meta_identity, preferences, documents,      agent_runs,     proposals,
    query_jobs,    llm_cache,   workspace_sync, lineage_events, corpus,
    initialiser_tables, catalog, column_lineage, pipeline_specs, pipeline_runs,
    dry_run_and_run_targets, governance, dashboards, contracts_monitors,
};

const std::unordered_map<std::string_view, std::string_view>& by_name() {
    // Initialised on the first call, and C++ makes concurrent first callers wait for it. If the
    // building throws, the static stays uninitialised and the next call tries again. The map holds
    // views, not copies, so every family must return texts that live as long as the program.
    static const auto map = [] {
        std::unordered_map<std::string_view, std::string_view> m;
        for (Family family : kFamilies)
            for (const Statement& s : family()) {
                // emplace leaves the first entry in place and reports false for a repeated name.
                // Throwing here keeps a second "agent_runs" from being silently ignored; the error
                // comes at the first lookup, whichever name was asked for.
                if (!m.emplace(s.name, s.sql).second)
                    throw std::logic_error("DDL statement named twice: " + std::string(s.name));
            }
        return m;
    }();
    return map;
}

}  // namespace

// The match is exact, including case and any prefix: "seed:run_targets" and "run_targets" are two
// different statements. The returned view points at the family's own text, so the caller need not
// keep the name alive after the call.
std::string_view statement(std::string_view name) {
    const auto& map = by_name();
    auto it = map.find(name);
    if (it == map.end()) throw std::logic_error("no DDL statement named " + std::string(name));
    return it->second;
}

}  // namespace varnoth::ddl
