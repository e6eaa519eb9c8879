#include "query_engine/embedded/type_names.hpp"

#include "query_engine/embedded/duckdb_handles.hpp"

namespace varnoth::embedded {
namespace {

std::string child_list(duckdb_logical_type type, idx_t count, char* (*name_of)(duckdb_logical_type, idx_t),
                       duckdb_logical_type (*type_of)(duckdb_logical_type, idx_t)) {
    std::string out;
    for (idx_t i = 0; i < count; ++i) {
        if (i) out += ", ";
        LogicalType child(type_of(type, i));
        out += take_duck_string(name_of(type, i)) + ": " + arrow_type_name(child.get());
    }
    return out;
}

}  // namespace

std::string arrow_type_name(duckdb_logical_type type) {
    switch (duckdb_get_type_id(type)) {
        case DUCKDB_TYPE_BOOLEAN: return "Boolean";
        case DUCKDB_TYPE_TINYINT: return "Int8";
        case DUCKDB_TYPE_SMALLINT: return "Int16";
        case DUCKDB_TYPE_INTEGER: return "Int32";
        case DUCKDB_TYPE_BIGINT: return "Int64";
        case DUCKDB_TYPE_UTINYINT: return "UInt8";
        case DUCKDB_TYPE_USMALLINT: return "UInt16";
        case DUCKDB_TYPE_UINTEGER: return "UInt32";
        case DUCKDB_TYPE_UBIGINT: return "UInt64";
        case DUCKDB_TYPE_HUGEINT: return "Decimal128(38, 0)";
        case DUCKDB_TYPE_UHUGEINT: return "Decimal128(38, 0)";
        case DUCKDB_TYPE_FLOAT: return "Float32";
        case DUCKDB_TYPE_DOUBLE: return "Float64";
        case DUCKDB_TYPE_DECIMAL:
            return "Decimal128(" + std::to_string(duckdb_decimal_width(type)) + ", " +
                   std::to_string(duckdb_decimal_scale(type)) + ")";
        case DUCKDB_TYPE_VARCHAR: return "Utf8";
        case DUCKDB_TYPE_BLOB: return "Binary";
        case DUCKDB_TYPE_BIT: return "Binary";
        case DUCKDB_TYPE_UUID: return "Utf8";
        case DUCKDB_TYPE_DATE: return "Date32";
        case DUCKDB_TYPE_TIME:
        case DUCKDB_TYPE_TIME_TZ: return "Time64(Microsecond)";
        case DUCKDB_TYPE_TIME_NS: return "Time64(Nanosecond)";
        case DUCKDB_TYPE_TIMESTAMP: return "Timestamp(Microsecond, None)";
        case DUCKDB_TYPE_TIMESTAMP_S: return "Timestamp(Second, None)";
        case DUCKDB_TYPE_TIMESTAMP_MS: return "Timestamp(Millisecond, None)";
        case DUCKDB_TYPE_TIMESTAMP_NS: return "Timestamp(Nanosecond, None)";
        case DUCKDB_TYPE_TIMESTAMP_TZ: return "Timestamp(Microsecond, Some(\"UTC\"))";
        case DUCKDB_TYPE_INTERVAL: return "Interval(MonthDayNano)";
        case DUCKDB_TYPE_ENUM: {
            const char* index = "UInt32";
            switch (duckdb_enum_internal_type(type)) {
                case DUCKDB_TYPE_UTINYINT: index = "UInt8"; break;
                case DUCKDB_TYPE_USMALLINT: index = "UInt16"; break;
                default: break;
            }
            return std::string("Dictionary(") + index + ", Utf8)";
        }
        case DUCKDB_TYPE_LIST: {
            LogicalType child(duckdb_list_type_child_type(type));
            return "List(" + arrow_type_name(child.get()) + ")";
        }
        case DUCKDB_TYPE_ARRAY: {
            LogicalType child(duckdb_array_type_child_type(type));
            return "FixedSizeList(" + std::to_string(duckdb_array_type_array_size(type)) + ", " +
                   arrow_type_name(child.get()) + ")";
        }
        case DUCKDB_TYPE_MAP: {
            LogicalType key(duckdb_map_type_key_type(type)), value(duckdb_map_type_value_type(type));
            return "Map(" + arrow_type_name(key.get()) + ", " + arrow_type_name(value.get()) + ")";
        }
        case DUCKDB_TYPE_STRUCT:
            return "Struct(" +
                   child_list(type, duckdb_struct_type_child_count(type), duckdb_struct_type_child_name,
                              duckdb_struct_type_child_type) +
                   ")";
        case DUCKDB_TYPE_UNION:
            return "Union(" +
                   child_list(type, duckdb_union_type_member_count(type), duckdb_union_type_member_name,
                              duckdb_union_type_member_type) +
                   ")";
        case DUCKDB_TYPE_BIGNUM: return "Utf8";
        case DUCKDB_TYPE_SQLNULL: return "Null";
        default: return "Null";
    }
}

}  // namespace varnoth::embedded
