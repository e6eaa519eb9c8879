// Stored SCD templates. Texts arrive normalised (pipeline::normalize_scd_template_payload).
#pragma once
#include "memory/rows/pipeline_spec_rows.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace varnoth {
class KnowledgeBase;
namespace memory {

// Inserts or replaces name and text, and reads the row back. Over the payload limit it fails as
// "scd_templates.template_json" before anything is written.
ScdTemplateRow upsert_scd_template(const KnowledgeBase& kb, const std::string& template_id, const std::string& name,
                                   const std::string& normalized_template_json);
// Newest updated_at first; limit clamped to 1..500.
std::vector<ScdTemplateRow> list_scd_templates(const KnowledgeBase& kb, std::int64_t limit);
bool delete_scd_template(const KnowledgeBase& kb, const std::string& template_id);

}  // namespace memory
}  // namespace varnoth
