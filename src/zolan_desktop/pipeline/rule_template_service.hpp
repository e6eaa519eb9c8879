// Data-quality rules and SCD templates as the user writes them: normalised, then stored.
#pragma once
#include "memory/rows/pipeline_spec_rows.hpp"
#include "memory/taken_id.hpp"

#include <string>

namespace varnoth {
class KnowledgeBase;
}

namespace varnoth::pipeline {

memory::DqRuleRow upsert_dq_rule(const KnowledgeBase& kb, const std::string& rule_id, const std::string& name,
                                 const std::string& rule_input, const std::string& severity,
                                 memory::SaveMode mode = memory::SaveMode::upsert);
memory::ScdTemplateRow upsert_scd_template(const KnowledgeBase& kb, const std::string& template_id,
                                           const std::string& name, const std::string& template_input);

}  // namespace varnoth::pipeline
