// BSON values as JSON: plain JSON for the types JSON has, MongoDB relaxed Extended JSON objects
// ({"$oid": ...}, {"$date": ...}, {"$binary": ...}, ...) for the rest, written by libbson itself.
#pragma once
#include "common/json.hpp"

#include <bson/bson.h>

#include <utility>
#include <string>

namespace varnoth::mongo {

// null for an absent value (nullptr). Non-finite doubles become null; documents keep their member
// order. A value libbson cannot write (a string that is not UTF-8) becomes its text with the bad
// bytes replaced. A value nesting deeper than 128 documents or arrays throws Error.
Json bson_to_json_val(const bson_iter_t* value);

// The type names used for inferred column types: "double", "string", "array", "document", "bool",
// "null", "int32", "int64", "binary", "objectId", "datetime", and "bson" for every other type.
std::string bson_type_name(bson_type_t type);

// An owned document (bson_t carries alignment attributes, so std::unique_ptr<bson_t> warns).
class BsonDoc {
public:
    explicit BsonDoc(bson_t* doc = nullptr) : doc_(doc) {}
    BsonDoc(BsonDoc&& other) noexcept : doc_(other.doc_) { other.doc_ = nullptr; }
    BsonDoc& operator=(BsonDoc&& other) noexcept {
        std::swap(doc_, other.doc_);
        return *this;
    }
    BsonDoc(const BsonDoc&) = delete;
    BsonDoc& operator=(const BsonDoc&) = delete;
    ~BsonDoc() {
        if (doc_) bson_destroy(doc_);
    }
    bson_t* get() const { return doc_; }

private:
    bson_t* doc_;
};

}  // namespace varnoth::mongo
