// The check of a bring-your-own-compute script registration before it is used. Nothing runs.
#pragma once
#include "memory/row_record.hpp"

#include <string>

namespace varnoth::analytics {

struct ByocRegistrationSample {
    std::string entrypoint;
    std::string input_schema_json;
    std::string output_schema_json;

    // camelCase keys entrypoint, inputSchemaJson, outputSchemaJson; other keys ignored.
    static const memory::RecordSchema<ByocRegistrationSample>& schema();
    static ByocRegistrationSample from_json(const Json& value) {
        return memory::record_from_json<ByocRegistrationSample>(value);
    }
};

// The entrypoint must not be blank and both schema texts must each be one JSON text; the first
// failure throws InvalidInput. On success {"ok": true, "message": ...}.
Json check_byoc_registration(const ByocRegistrationSample& sample);

}  // namespace varnoth::analytics
