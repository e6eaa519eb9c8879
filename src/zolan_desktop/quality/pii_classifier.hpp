// Flags columns whose names suggest personal data. Names only: no values, no engine, no store.
// The rules over-flag on purpose (company_id reads as a card number): a person reviews a scan
// before it is saved.
#pragma once
#include "memory/rows/contract_monitor_rows.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth::quality {

struct PiiScanResult {
    std::string profile_key;
    std::vector<memory::PiiColumnTag> tagged_columns;
    std::int64_t total_columns_scanned = 0;

    static const memory::RecordSchema<PiiScanResult>& schema();
    static PiiScanResult from_json(const Json& value);
};

// "DateOfBirth" -> "DATE_OF_BIRTH".
std::string to_screaming_snake_case(std::string_view printed);

// Reads "tables", each table's "name" and "columns", each column's "name"; nothing else. What it
// cannot read (text that is not JSON, a member missing or of another type) is refused with
// InvalidInput naming where, never scanned as if absent.
PiiScanResult scan_schema_for_pii(const std::string& profile_key, std::string_view schema_json);

// "pii_{profile}_{table}_{column}" with every space turned into an underscore.
std::string pii_tag_id(std::string_view profile_key, std::string_view table, std::string_view column);

}  // namespace varnoth::quality
