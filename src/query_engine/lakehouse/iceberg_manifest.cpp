/*
 * Decodes Iceberg manifest lists and manifests from Avro bytes into plain structs. Both parsers
 * pass a callback to for_each_record, which walks the container and labels each record for error
 * messages. The callback looks fields up by name, and the as_ converters check the Avro type
 * before reading the value. Fields are therefore found whatever their position in the writer's
 * schema, and a wrong type becomes an Error instead of a misread value.
 */
#include "query_engine/lakehouse/iceberg_manifest.hpp"

#include "common/error.hpp"
#include "common/unicode_text.hpp"
#include "query_engine/embedded/avro_container.hpp"

#include <avro.h>

#include <functional>
#include <optional>
#include <set>

namespace varnoth::lakehouse {
namespace {

// Spells types as Avro schemas do, so a message says "long" where the library's constant says
// INT64.
std::string avro_type_name(avro_type_t type) {
    switch (type) {
        case AVRO_NULL: return "null";
        case AVRO_BOOLEAN: return "boolean";
        case AVRO_INT32: return "int";
        case AVRO_INT64: return "long";
        case AVRO_FLOAT: return "float";
        case AVRO_DOUBLE: return "double";
        case AVRO_BYTES: return "bytes";
        case AVRO_STRING: return "string";
        case AVRO_FIXED: return "fixed";
        case AVRO_ENUM: return "enum";
        case AVRO_UNION: return "union";
        case AVRO_ARRAY: return "array";
        case AVRO_MAP: return "map";
        case AVRO_RECORD: return "record";
        default: return "link";
    }
}

// A union is replaced by its chosen branch, once.
avro_value_t unwrapped(avro_value_t value) {
    if (avro_value_get_type(&value) != AVRO_UNION) return value;
    avro_value_t branch;
    if (avro_value_get_current_branch(&value, &branch)) throw Error(std::string("union: ") + avro_strerror());
    return branch;
}

// None means that the record has no such field. A field that is present but null comes back as a
// null value, and the callers treat the two cases differently.
std::optional<avro_value_t> field(avro_value_t& record, const char* name) {
    avro_value_t value;
    if (avro_value_get_by_name(&record, name, &value, nullptr)) return std::nullopt;
    return unwrapped(value);
}

bool is_null(avro_value_t value) { return avro_value_get_type(&value) == AVRO_NULL; }

int32_t as_i32(avro_value_t value, const char* name) {
    switch (avro_value_get_type(&value)) {
        case AVRO_INT32: {
            int32_t v = 0;
            avro_value_get_int(&value, &v);
            return v;
        }
        case AVRO_INT64: {
            int64_t v = 0;
            avro_value_get_long(&value, &v);
            // A long is accepted where an int is expected as long as it fits: 2147483647 passes
            // and 2147483648 is refused, where a bare cast would change the number.
            if (v < INT32_MIN || v > INT32_MAX)
                throw Error("field " + std::string(name) + ": long " + std::to_string(v) + " does not fit i32");
            return static_cast<int32_t>(v);
        }
        default:
            throw Error("field " + std::string(name) + ": expected int, got " + avro_type_name(avro_value_get_type(&value)));
    }
}

int64_t as_i64(avro_value_t value, const char* name) {
    const avro_type_t type = avro_value_get_type(&value);
    // An int always fits in a long, so it is widened without a range check of its own.
    if (type == AVRO_INT32) return as_i32(value, name);
    if (type != AVRO_INT64) throw Error("field " + std::string(name) + ": expected long, got " + avro_type_name(type));
    int64_t v = 0;
    avro_value_get_long(&value, &v);
    return v;
}

std::string as_string(avro_value_t value, const char* name) {
    const avro_type_t type = avro_value_get_type(&value);
    if (type == AVRO_STRING) {
        const char* text = nullptr;
        size_t size = 0;  // counts the closing NUL
        avro_value_get_string(&value, &text, &size);
        // For "abc" the library reports size 4, so 3 bytes are copied. The test for zero keeps the
        // subtraction from wrapping around.
        return std::string(text ? text : "", size ? size - 1 : 0);
    }
    if (type != AVRO_BYTES && type != AVRO_FIXED)
        throw Error("field " + std::string(name) + ": expected string, got " + avro_type_name(type));
    const void* data = nullptr;
    size_t size = 0;
    if (type == AVRO_BYTES) avro_value_get_bytes(&value, &data, &size);
    else avro_value_get_fixed(&value, &data, &size);
    std::string text(static_cast<const char*>(data), size);
    // Bytes and fixed values carry no promise of being text, so they are checked before being
    // passed on as a string.
    if (!varnoth::text::is_valid_utf8(text)) throw Error("field " + std::string(name) + ": invalid utf-8 in bytes");
    return text;
}

// Absent and null both give none, so a caller can tell an unknown count from a count of 0. T
// appears only in the return type and must be named at the call.
template <class T, class Read>
std::optional<T> optional_field(avro_value_t& record, const char* name, Read read) {
    const auto value = field(record, name);
    if (!value || is_null(*value)) return std::nullopt;
    return read(*value, name);
}

// Only an absent field is reported as missing. A null one goes on to the converter, which refuses
// it with a message such as "expected string, got null".
template <class T, class Read>
T required_field(avro_value_t& record, const char* name, const std::string& label, Read read) {
    const auto value = field(record, name);
    if (!value) throw Error(label + ": missing " + name);
    return read(*value, name);
}

void expect_record(avro_value_t value, const std::string& label) {
    if (avro_value_get_type(&value) != AVRO_RECORD)
        throw Error(label + ": expected record, got " + avro_type_name(avro_value_get_type(&value)));
}

// Opens the container and hands each record, with its label, to `visit`.
void for_each_record(std::string_view bytes, const std::string& what,
                     const std::function<void(avro_value_t&, const std::string&)>& visit) {
    std::optional<embedded::AvroContainer> container;
    try {
        container.emplace(std::string(bytes));
    } catch (const Error& e) {
        throw Error("open " + what + " avro reader: " + e.what());
    }
    for (size_t n = 0;; ++n) {
        // Built before the read, so that a record that fails to decode is still named by its
        // number, counted from 0.
        const std::string label = what + " record #" + std::to_string(n);
        avro_value_t* value = nullptr;
        try {
            value = container->next();
        } catch (const Error& e) {
            throw Error(label + ": " + e.what());
        }
        // A null pointer marks the end of the container; an empty one ends here at once, without a
        // call to visit.
        if (!value) return;
        expect_record(*value, label);
        // Called outside the try block, so errors from visit keep their own text and do not get
        // the label a second time.
        visit(*value, label);
    }
}

}  // namespace

std::vector<ManifestFileRef> parse_manifest_list_avro(std::string_view bytes) {
    std::vector<ManifestFileRef> manifests;
    std::set<std::string> paths;
    for_each_record(bytes, "manifest-list", [&](avro_value_t& record, const std::string& label) {
        ManifestFileRef ref;
        ref.manifest_path = required_field<std::string>(record, "manifest_path", label, as_string);
        // A manifest is listed once: each repeat would be read again and give its files again.
        if (!paths.insert(ref.manifest_path).second) return;
        // Without the field, content stays 0, which means data. A null here is refused by as_i32
        // and does not fall back to 0.
        if (const auto content = field(record, "content")) ref.content = as_i32(*content, "content");
        ref.added_snapshot_id = optional_field<int64_t>(record, "added_snapshot_id", as_i64);
        ref.added_data_files_count = optional_field<int32_t>(record, "added_data_files_count", as_i32);
        ref.existing_data_files_count = optional_field<int32_t>(record, "existing_data_files_count", as_i32);
        ref.deleted_data_files_count = optional_field<int32_t>(record, "deleted_data_files_count", as_i32);
        ref.partition_spec_id = optional_field<int32_t>(record, "partition_spec_id", as_i32);
        manifests.push_back(std::move(ref));
    });
    return manifests;
}

std::vector<DataFileRef> parse_manifest_avro(std::string_view bytes) {
    std::vector<DataFileRef> files;
    for_each_record(bytes, "manifest", [&](avro_value_t& record, const std::string& label) {
        DataFileRef ref;
        // The status belongs to the entry, so it is read from the outer record even when the
        // file's fields sit in a nested one.
        ref.status = required_field<int32_t>(record, "status", label, as_i32);
        // The data file is the entry's data_file member, or the record itself in older layouts.
        avro_value_t data_file = record;
        if (const auto member = field(record, "data_file")) {
            // A data_file that is present but null or of another type is an error; it does not
            // fall back to reading the outer record.
            expect_record(*member, "data_file");
            data_file = *member;
        }
        if (const auto content = field(data_file, "content")) ref.content = as_i32(*content, "content");
        ref.file_path = required_field<std::string>(data_file, "file_path", label, as_string);
        ref.file_format = required_field<std::string>(data_file, "file_format", label, as_string);
        ref.record_count = required_field<int64_t>(data_file, "record_count", label, as_i64);
        ref.file_size_in_bytes = required_field<int64_t>(data_file, "file_size_in_bytes", label, as_i64);
        // Entries are kept whatever their status or content, and repeated paths are not merged, so
        // callers must look at both fields before treating an entry as live data.
        files.push_back(std::move(ref));
    });
    return files;
}

}  // namespace varnoth::lakehouse
