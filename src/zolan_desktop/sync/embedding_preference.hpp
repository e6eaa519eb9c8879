// Where workspace-index documents may be embedded: "local_only" (the default) or "prefer_cloud",
// which still keeps PII-tagged columns local. The preference is stored and previewed only.
#pragma once
#include "common/json.hpp"
#include "memory/row_record.hpp"

#include <string>
#include <vector>

namespace varnoth {
class KnowledgeBase;
}

namespace varnoth::sync {

// One column of the preview: {"table_name", "column_name"} or [table, column].
struct PiiTagInput {
    std::string table_name;
    std::string column_name;

    static const memory::RecordSchema<PiiTagInput>& schema();
    static PiiTagInput from_json(const Json& value);
};
// The argument `columns`: a list of PiiTagInput.
struct PiiTagInputs {
    std::vector<PiiTagInput> columns;
    static PiiTagInputs from_json(const Json& value);
};

std::string get_provider_preference(const KnowledgeBase& kb);
// Refuses anything but the two exact values; call before looking for the knowledge base.
void check_provider_preference(const std::string& preference);
void set_provider_preference(const KnowledgeBase& kb, const std::string& preference);

// {"local", "cloud", "pii_forced_local", "preference"} for the columns under the current
// preference; a column is PII when a tag of `profile_key` names exactly its table and column.
Json preview_routing_for_columns(const KnowledgeBase& kb, const std::string& profile_key,
                                 const std::vector<PiiTagInput>& columns);

}  // namespace varnoth::sync
