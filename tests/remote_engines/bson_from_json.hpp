// A BSON document from canonical Extended JSON, for tests of the MongoDB engine's pieces.
#pragma once
#include "query_engine/mongodb/bson_json.hpp"

#include <stdexcept>
#include <string>

namespace varnoth::testing {

inline mongo::BsonDoc bson_from_json(const std::string& json) {
    bson_error_t error;
    bson_t* d = bson_new_from_json(reinterpret_cast<const uint8_t*>(json.data()), static_cast<ssize_t>(json.size()), &error);
    if (!d) throw std::runtime_error(error.message);
    return mongo::BsonDoc(d);
}

}  // namespace varnoth::testing
