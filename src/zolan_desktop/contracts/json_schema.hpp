// A small JSON Schema (2020-12) validator for the keywords our embedded contract schemas use:
// type, properties, required, additionalProperties, items, enum, const, pattern, minLength,
// minimum, maximum and local $ref into $defs. Written here because Debian's validators stop at
// draft 7, where "integer" and $defs read differently; a schema using any other keyword is
// refused when compiled rather than half-checked.
#pragma once
#include "common/json.hpp"

#include <memory>
#include <string>
#include <vector>

namespace varnoth::contracts {

struct SchemaViolation {
    std::string pointer;  // JSON Pointer of the instance location; empty for the document itself
    std::string message;
};

class JsonSchema {
public:
    // Throws Error naming the unsupported keyword or malformed part.
    static JsonSchema compile(const Json& schema);

    // Every violation, in document order of the schema's keywords.
    std::vector<SchemaViolation> validate(const Json& instance) const;

    struct Node;

private:
    std::shared_ptr<const Node> root_;
};

// "pointer: message" of each violation, joined by "; ".
std::string render_violations(const std::vector<SchemaViolation>& violations);

}  // namespace varnoth::contracts
