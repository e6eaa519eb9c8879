// An Avro value as one line of JSON text, for the columns that hold records, arrays, maps and
// unions. Written here rather than by Avro C's converter, which recurses once a level, reads an
// enum's symbol at whatever index the data holds, drops bytes after a zero byte and fails on a
// NaN. The text is the converter's own form: ", " and ": " between items, non-ASCII escaped,
// bytes and fixed values one character per byte, a union that is not null as {"branch": value}.
#pragma once
#include <avro.h>

#include <string>
#include <string_view>

namespace varnoth::embedded {

// Throws Error when an enum index is not one of its symbols or a string is not UTF-8.
std::string avro_value_json(const avro_value_t& value);

// The symbol of an enum value; throws Error when its index is not one of the symbols.
std::string_view avro_enum_symbol(avro_value_t& value);

}  // namespace varnoth::embedded
