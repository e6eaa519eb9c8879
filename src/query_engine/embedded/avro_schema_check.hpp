// What Avro C cannot be trusted to decode. Its generic values and its decoder recurse through the
// writer schema and allocate whatever a type asks for before any byte is read, so a file a user
// hands the app is checked here, once it is open and before a value of its schema is made.
#pragma once
#include <avro.h>

#include <string>

namespace varnoth::embedded {

// Why values of `schema`, the writer schema of an open container, cannot be read safely, or empty
// when they can: a type that contains itself (its data may nest without end), a fixed size out of
// range, records that hold no data (a block may then claim any number of them), array or map items
// that make far more values than they take bytes, or a record that expands to too many values.
std::string unreadable_avro_schema(avro_schema_t schema);

}  // namespace varnoth::embedded
