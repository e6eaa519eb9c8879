/*
 * Normalises a rule or template and passes the result to the store function of the same name, with
 * the other arguments as given. Normalising happens while the call's arguments are evaluated, so
 * input that makes the normaliser throw never reaches the store.
 */
#include "pipeline/rule_template_service.hpp"

#include "memory/dq_rule_store.hpp"
#include "memory/scd_template_store.hpp"
#include "pipeline/dq_rules.hpp"
#include "pipeline/scd_templates.hpp"

namespace varnoth::pipeline {

memory::DqRuleRow upsert_dq_rule(const KnowledgeBase& kb, const std::string& rule_id, const std::string& name,
                                 const std::string& rule_input, const std::string& severity, memory::SaveMode mode) {
    return memory::upsert_dq_rule(kb, rule_id, name, normalize_dq_rule_payload(rule_input), severity, mode);
}

memory::ScdTemplateRow upsert_scd_template(const KnowledgeBase& kb, const std::string& template_id,
                                           const std::string& name, const std::string& template_input) {
    return memory::upsert_scd_template(kb, template_id, name, normalize_scd_template_payload(template_input));
}

}  // namespace varnoth::pipeline
