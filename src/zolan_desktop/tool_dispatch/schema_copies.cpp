/*
 * Shortens a record for storage by dropping its top-level schema copy, and only when the full text
 * is over the limit.
 */
#include "tool_dispatch/schema_copies.hpp"

#include "memory/stored_values.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

std::string text_leaving_schema_out_to_fit(Json value) {
    std::string text = value.dump();
    // erase returns the number of members removed, so the text is built again only if there was a
    // copy to drop.
    if (text.size() > memory::kMetadataPayloadLimit && value.is_object() && value.erase("schema_json"))
        text = value.dump();
    return text;
}

}  // namespace varnoth
