// What Avro C cannot be trusted to decode. Its generic values and its decoder recurse through the
// writer schema and allocate whatever a type asks for before any byte is read, so a file a user
// hands the app is checked here, once it is open and before a value of its schema is made.
#pragma once
#include <avro.h>

#include <string>

namespace varnoth::embedded {

// Why values of `schema`, the writer schema of a container, cannot be read safely, or empty when
// they can: a record that holds itself other than through a union, an array or a map (no value of
// it ends), a fixed size out of range, records that hold no data (a block may then claim any
// number of them), array or map items, or levels of a list or tree, that make far more values
// than they take bytes, or a record that expands to too many values. How deep a list or tree
// goes is the block walk's to bound (avro_datum_walk.hpp).
std::string unreadable_avro_schema(avro_schema_t schema);

// Why the schema's JSON text must not reach Avro C's parser, or empty: a named type defined
// twice (Avro C keeps the first and loses what it made for the second, on every such file).
std::string misnamed_avro_schema(const std::string& schema_json);

// The type a link (a type named by reference) stands for; any other type itself.
inline avro_schema_t link_resolved(avro_schema_t schema) {
    while (schema && avro_typeof(schema) == AVRO_LINK) schema = avro_schema_link_target(schema);
    return schema;
}

}  // namespace varnoth::embedded
