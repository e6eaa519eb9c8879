// The stored evidence-pack snapshot: the whole pack as compact JSON text with the call that used it.
#pragma once
#include "zolan_desktop/memory/row_record.hpp"

#include <string>

namespace varnoth::memory {

// JSON keys in snake_case; pack_json stays a string holding JSON text.
struct EvidencePackSnapshotRow {
    std::string snapshot_id;
    std::string call_id;
    std::string surface;
    std::string query;
    std::string pack_json;
    std::string created_at;

    static const RecordSchema<EvidencePackSnapshotRow>& schema();
};

}  // namespace varnoth::memory
