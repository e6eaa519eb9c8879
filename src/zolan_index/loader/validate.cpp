/*
 * Checks that names used by joins, metrics and dimensions refer to entities of the same workspace,
 * and collects findings in a report. Entity names are gathered first, so the order in which
 * records are visited cannot affect whether a reference resolves. Findings come in the order
 * entities, metrics, dimensions; inside a group they follow the unordered map's iteration order.
 */
#include "zolan_index/loader/validate.hpp"

#include <unordered_set>

namespace varnoth::zolan_index::validate {

namespace {

// An absent reference is fine and adds nothing. The kind also forms the code, so "metric" yields
// "metric.unknown_related_entity".
void related_entity_issue(ValidationReport& report, const std::unordered_set<std::string>& entities,
                          const char* kind, const std::string& name, const std::optional<std::string>& related) {
    if (!related || entities.contains(*related)) return;
    report.issues.push_back({Severity::warning, kind, name, std::string(kind) + ".unknown_related_entity",
                             "related_entity '" + *related + "' is not declared"});
}

}  // namespace

ValidationReport validate(const loader::Workspace& ws) {
    ValidationReport report;
    std::unordered_set<std::string> entities;
    for (const auto& [name, _] : ws.entities) entities.insert(name);
    for (const auto& [name, entity] : ws.entities) {
        std::unordered_set<std::string> attributes;
        for (const auto& a : entity.attributes) attributes.insert(a.name);
        for (std::size_t i = 0; i < entity.joins.size(); ++i) {
            const auto& join = entity.joins[i];
            // Positions count from zero: the first join is reported as "join #0".
            const std::string position = "join #" + std::to_string(i);
            // The left key is looked at after the target is known to exist, so one join yields at
            // most one issue. An entity that lists no attributes skips the key check, and the key
            // is compared with attribute names, not column names.
            if (!entities.contains(join.to))
                report.issues.push_back({Severity::error, "entity", name, "join.dangling_target",
                                         position + " references unknown entity '" + join.to + "'"});
            else if (!attributes.empty() && !attributes.contains(join.on.left))
                report.issues.push_back({Severity::warning, "entity", name, "join.unknown_left_attribute",
                                         position + " left key '" + join.on.left +
                                             "' is not in attributes; add it explicitly or rename for clarity"});
        }
    }
    for (const auto& [name, metric] : ws.metrics)
        related_entity_issue(report, entities, "metric", name, metric.related_entity);
    for (const auto& [name, dimension] : ws.dimensions)
        related_entity_issue(report, entities, "dimension", name, dimension.related_entity);
    return report;
}

nlohmann::ordered_json ValidationReport::to_json() const {
    // Starting from an explicit array makes a report without issues print as [] instead of null.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& i : issues)
        list.push_back({{"severity", i.severity == Severity::error ? "error" : "warning"},
                        {"kind", i.kind},
                        {"name", i.name},
                        {"code", i.code},
                        {"message", i.message}});
    return {{"issues", list}};
}

}  // namespace varnoth::zolan_index::validate
