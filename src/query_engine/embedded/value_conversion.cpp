#include "query_engine/embedded/value_conversion.hpp"

#include "query_engine/embedded/duckdb_handles.hpp"
#include "query_engine/embedded/type_names.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace varnoth::embedded {
namespace {

using int128 = __int128;
using uint128 = unsigned __int128;

// ---- text forms -------------------------------------------------------------------------------

std::string uint128_text(uint128 v) {
    if (v == 0) return "0";
    char buf[48];
    char* p = buf + sizeof buf;
    while (v) {
        *--p = static_cast<char>('0' + static_cast<int>(v % 10));
        v /= 10;
    }
    return std::string(p, buf + sizeof buf);
}

std::string int128_text(int128 v) {
    if (v < 0) return "-" + uint128_text(static_cast<uint128>(-(v + 1)) + 1);
    return uint128_text(static_cast<uint128>(v));
}

std::string decimal_text(int128 unscaled, int scale) {
    bool negative = unscaled < 0;
    std::string digits = negative ? uint128_text(static_cast<uint128>(-(unscaled + 1)) + 1)
                                  : uint128_text(static_cast<uint128>(unscaled));
    if (scale > 0) {
        if (digits.size() <= static_cast<size_t>(scale)) digits.insert(0, scale - digits.size() + 1, '0');
        digits.insert(digits.size() - scale, ".");
    }
    return negative ? "-" + digits : digits;
}

// Civil date from days since 1970-01-01 (proleptic Gregorian).
struct Civil {
    int64_t year;
    unsigned month, day;
};
Civil civil_from_days(int64_t z) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {y + (m <= 2), m, d};
}

std::string date_text(int64_t days) {
    Civil c = civil_from_days(days);
    char buf[32];
    if (c.year < 0)
        std::snprintf(buf, sizeof buf, "-%04lld-%02u-%02u", static_cast<long long>(-c.year), c.month, c.day);
    else
        std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(c.year), c.month, c.day);
    return buf;
}

// "HH:MM:SS" plus a fraction without trailing zeros; `fraction` has `digits` digits.
std::string clock_text(int64_t seconds_of_day, int64_t fraction, int digits) {
    char buf[48];
    int n = std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", static_cast<long long>(seconds_of_day / 3600),
                          static_cast<long long>(seconds_of_day / 60 % 60), static_cast<long long>(seconds_of_day % 60));
    std::string out(buf, n);
    if (fraction) {
        std::snprintf(buf, sizeof buf, ".%0*lld", digits, static_cast<long long>(fraction));
        std::string f = buf;
        while (f.back() == '0') f.pop_back();
        out += f;
    }
    return out;
}

// A timestamp counted in units of 1/per_second seconds since the epoch.
std::string timestamp_text(int64_t count, int64_t per_second, bool utc) {
    const int64_t per_day = per_second * 86400;
    int64_t days = count / per_day, rest = count % per_day;
    if (rest < 0) {
        rest += per_day;
        days -= 1;
    }
    int digits = per_second == 1 ? 0 : per_second == 1000 ? 3 : per_second == 1000000 ? 6 : 9;
    return date_text(days) + "T" + clock_text(rest / per_second, rest % per_second, digits) + (utc ? "Z" : "");
}

std::string offset_text(int32_t offset_seconds) {
    char buf[16];
    int32_t a = offset_seconds < 0 ? -offset_seconds : offset_seconds;
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", offset_seconds < 0 ? '-' : '+', a / 3600, a / 60 % 60);
    return buf;
}

std::string interval_text(const duckdb_interval& v) {
    std::string out = "P";
    auto part = [&](int64_t n, char unit) {
        if (n) out += std::to_string(n) + unit;
    };
    part(v.months / 12, 'Y');
    part(v.months % 12, 'M');
    part(v.days, 'D');
    if (v.micros) {
        out += 'T';
        int64_t micros = v.micros;
        part(micros / 3600000000LL, 'H');
        micros %= 3600000000LL;
        part(micros / 60000000LL, 'M');
        micros %= 60000000LL;
        if (micros) {
            std::string s = decimal_text(micros, 6);
            while (s.back() == '0') s.pop_back();
            if (s.back() == '.') s.pop_back();
            out += s + 'S';
        }
    }
    return out == "P" ? "PT0S" : out;
}

std::string blob_text(const char* data, size_t size) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(size);
    for (size_t i = 0; i < size; ++i) {
        auto c = static_cast<unsigned char>(data[i]);
        if (c >= 32 && c < 127 && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// DuckDB's BIT layout: one byte holding the count of padding bits, then the bits, first bit in
// the highest position of the first byte after the padding.
std::string bit_text(const char* data, size_t size) {
    if (size < 1) return "";
    int padding = static_cast<unsigned char>(data[0]);
    std::string out;
    for (size_t i = 1; i < size; ++i)
        for (int b = 7; b >= 0; --b) {
            if (i == 1 && 7 - b < padding) continue;
            out += (static_cast<unsigned char>(data[i]) >> b) & 1 ? '1' : '0';
        }
    return out;
}

std::string uuid_text(duckdb_hugeint h) {
    uint64_t upper = static_cast<uint64_t>(h.upper) ^ (uint64_t{1} << 63);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08llx-%04llx-%04llx-%04llx-%012llx",
                  static_cast<unsigned long long>(upper >> 32), static_cast<unsigned long long>((upper >> 16) & 0xffff),
                  static_cast<unsigned long long>(upper & 0xffff), static_cast<unsigned long long>(h.lower >> 48),
                  static_cast<unsigned long long>(h.lower & 0xffffffffffffULL));
    return buf;
}

Json finite_or_null(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

// A float widened to double keeps its binary noise (0.1f is 0.10000000149011612); going through
// the float's shortest text gives the value the user wrote.
Json float_json(float v) {
    if (!std::isfinite(v)) return nullptr;
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    *r.ptr = '\0';
    return Json(std::strtod(buf, nullptr));
}

std::string string_at(const void* data, idx_t row) {
    auto* s = &static_cast<duckdb_string_t*>(const_cast<void*>(data))[row];
    return std::string(duckdb_string_t_data(s), duckdb_string_t_length(*s));
}

// ---- cells ------------------------------------------------------------------------------------

// One vector with what a cell read needs, looked up once.
struct Column {
    duckdb_vector vector;
    duckdb_logical_type type;
    duckdb_type id;
    void* data;
    uint64_t* validity;

    Column(duckdb_vector v, duckdb_logical_type t)
        : vector(v), type(t), id(duckdb_get_type_id(t)), data(duckdb_vector_get_data(v)),
          validity(duckdb_vector_get_validity(v)) {}
    bool valid(idx_t row) const { return !validity || duckdb_validity_row_is_valid(validity, row); }
};

Json value_at(const Column& col, idx_t row);

int128 decimal_unscaled(const Column& col, idx_t row) {
    switch (duckdb_decimal_internal_type(col.type)) {
        case DUCKDB_TYPE_SMALLINT: return static_cast<int16_t*>(col.data)[row];
        case DUCKDB_TYPE_INTEGER: return static_cast<int32_t*>(col.data)[row];
        case DUCKDB_TYPE_BIGINT: return static_cast<int64_t*>(col.data)[row];
        default: {
            duckdb_hugeint h = static_cast<duckdb_hugeint*>(col.data)[row];
            return (static_cast<int128>(h.upper) << 64) | h.lower;
        }
    }
}

uint64_t enum_code(const Column& col, idx_t row) {
    switch (duckdb_enum_internal_type(col.type)) {
        case DUCKDB_TYPE_UTINYINT: return static_cast<uint8_t*>(col.data)[row];
        case DUCKDB_TYPE_USMALLINT: return static_cast<uint16_t*>(col.data)[row];
        default: return static_cast<uint32_t*>(col.data)[row];
    }
}

Json list_json(duckdb_vector child_vector, duckdb_logical_type child_type, idx_t offset, idx_t length) {
    Column child(child_vector, child_type);
    Json out = Json::array();
    for (idx_t i = 0; i < length; ++i) out.push_back(value_at(child, offset + i));
    return out;
}

Json struct_json(const Column& col, idx_t row) {
    Json out = Json::object();
    idx_t n = duckdb_struct_type_child_count(col.type);
    for (idx_t i = 0; i < n; ++i) {
        LogicalType child_type(duckdb_struct_type_child_type(col.type, i));
        Column child(duckdb_struct_vector_get_child(col.vector, i), child_type.get());
        out[take_duck_string(duckdb_struct_type_child_name(col.type, i))] = value_at(child, row);
    }
    return out;
}

Json map_json(const Column& col, idx_t row) {
    duckdb_list_entry e = static_cast<duckdb_list_entry*>(col.data)[row];
    duckdb_vector entries = duckdb_list_vector_get_child(col.vector);
    LogicalType key_type(duckdb_map_type_key_type(col.type)), value_type(duckdb_map_type_value_type(col.type));
    Column keys(duckdb_struct_vector_get_child(entries, 0), key_type.get());
    Column values(duckdb_struct_vector_get_child(entries, 1), value_type.get());
    Json out = Json::object();
    for (idx_t i = e.offset; i < e.offset + e.length; ++i) {
        Json key = value_at(keys, i);
        out[key.is_string() ? key.get<std::string>() : key.dump()] = value_at(values, i);
    }
    return out;
}

Json union_json(const Column& col, idx_t row) {
    auto* tags = static_cast<uint8_t*>(duckdb_vector_get_data(duckdb_struct_vector_get_child(col.vector, 0)));
    uint8_t tag = tags[row];
    LogicalType member_type(duckdb_union_type_member_type(col.type, tag));
    Column member(duckdb_struct_vector_get_child(col.vector, tag + 1), member_type.get());
    return value_at(member, row);
}

// The natural JSON of one value; nested values stay arrays and objects here.
Json value_at(const Column& col, idx_t row) {
    if (!col.valid(row)) return nullptr;
    const void* d = col.data;
    switch (col.id) {
        case DUCKDB_TYPE_BOOLEAN: return static_cast<const bool*>(d)[row];
        case DUCKDB_TYPE_TINYINT: return static_cast<const int8_t*>(d)[row];
        case DUCKDB_TYPE_SMALLINT: return static_cast<const int16_t*>(d)[row];
        case DUCKDB_TYPE_INTEGER: return static_cast<const int32_t*>(d)[row];
        case DUCKDB_TYPE_BIGINT: return static_cast<const int64_t*>(d)[row];
        case DUCKDB_TYPE_UTINYINT: return static_cast<const uint8_t*>(d)[row];
        case DUCKDB_TYPE_USMALLINT: return static_cast<const uint16_t*>(d)[row];
        case DUCKDB_TYPE_UINTEGER: return static_cast<const uint32_t*>(d)[row];
        case DUCKDB_TYPE_UBIGINT: return static_cast<const uint64_t*>(d)[row];
        case DUCKDB_TYPE_HUGEINT: {
            duckdb_hugeint h = static_cast<const duckdb_hugeint*>(d)[row];
            return int128_text((static_cast<int128>(h.upper) << 64) | h.lower);
        }
        case DUCKDB_TYPE_UHUGEINT: {
            duckdb_uhugeint h = static_cast<const duckdb_uhugeint*>(d)[row];
            return uint128_text((static_cast<uint128>(h.upper) << 64) | h.lower);
        }
        case DUCKDB_TYPE_FLOAT: return float_json(static_cast<const float*>(d)[row]);
        case DUCKDB_TYPE_DOUBLE: return finite_or_null(static_cast<const double*>(d)[row]);
        case DUCKDB_TYPE_DECIMAL: return decimal_text(decimal_unscaled(col, row), duckdb_decimal_scale(col.type));
        case DUCKDB_TYPE_VARCHAR: return string_at(d, row);
        case DUCKDB_TYPE_BLOB: {
            std::string bytes = string_at(d, row);
            return blob_text(bytes.data(), bytes.size());
        }
        case DUCKDB_TYPE_BIT: {
            std::string bytes = string_at(d, row);
            return bit_text(bytes.data(), bytes.size());
        }
        case DUCKDB_TYPE_UUID: return uuid_text(static_cast<const duckdb_hugeint*>(d)[row]);
        case DUCKDB_TYPE_DATE: {
            duckdb_date v = static_cast<const duckdb_date*>(d)[row];
            if (!duckdb_is_finite_date(v)) return v.days > 0 ? "infinity" : "-infinity";
            return date_text(v.days);
        }
        case DUCKDB_TYPE_TIME: {
            int64_t micros = static_cast<const duckdb_time*>(d)[row].micros;
            return clock_text(micros / 1000000, micros % 1000000, 6);
        }
        case DUCKDB_TYPE_TIME_NS: {
            int64_t nanos = static_cast<const int64_t*>(d)[row];
            return clock_text(nanos / 1000000000, nanos % 1000000000, 9);
        }
        case DUCKDB_TYPE_TIME_TZ: {
            duckdb_time_tz_struct t = duckdb_from_time_tz(static_cast<const duckdb_time_tz*>(d)[row]);
            int64_t seconds = t.time.hour * 3600 + t.time.min * 60 + t.time.sec;
            return clock_text(seconds, t.time.micros, 6) + offset_text(t.offset);
        }
        case DUCKDB_TYPE_TIMESTAMP:
        case DUCKDB_TYPE_TIMESTAMP_TZ:
        case DUCKDB_TYPE_TIMESTAMP_S:
        case DUCKDB_TYPE_TIMESTAMP_MS:
        case DUCKDB_TYPE_TIMESTAMP_NS: {
            int64_t count = static_cast<const int64_t*>(d)[row];
            // Infinite timestamps are stored as the extremes in every unit.
            if (count == INT64_MAX) return "infinity";
            if (count == -INT64_MAX) return "-infinity";
            int64_t per_second = col.id == DUCKDB_TYPE_TIMESTAMP_S    ? 1
                                 : col.id == DUCKDB_TYPE_TIMESTAMP_MS ? 1000
                                 : col.id == DUCKDB_TYPE_TIMESTAMP_NS ? 1000000000
                                                                      : 1000000;
            return timestamp_text(count, per_second, col.id == DUCKDB_TYPE_TIMESTAMP_TZ);
        }
        case DUCKDB_TYPE_INTERVAL: return interval_text(static_cast<const duckdb_interval*>(d)[row]);
        case DUCKDB_TYPE_ENUM:
            return take_duck_string(duckdb_enum_dictionary_value(col.type, enum_code(col, row)));
        case DUCKDB_TYPE_LIST: {
            duckdb_list_entry e = static_cast<const duckdb_list_entry*>(d)[row];
            LogicalType child(duckdb_list_type_child_type(col.type));
            return list_json(duckdb_list_vector_get_child(col.vector), child.get(), e.offset, e.length);
        }
        case DUCKDB_TYPE_ARRAY: {
            idx_t size = duckdb_array_type_array_size(col.type);
            LogicalType child(duckdb_array_type_child_type(col.type));
            return list_json(duckdb_array_vector_get_child(col.vector), child.get(), row * size, size);
        }
        case DUCKDB_TYPE_STRUCT: return struct_json(col, row);
        case DUCKDB_TYPE_MAP: return map_json(col, row);
        case DUCKDB_TYPE_UNION: return union_json(col, row);
        default: return "Unsupported type: " + arrow_type_name(col.type);
    }
}

bool is_nested(duckdb_type id) {
    return id == DUCKDB_TYPE_LIST || id == DUCKDB_TYPE_ARRAY || id == DUCKDB_TYPE_STRUCT || id == DUCKDB_TYPE_MAP ||
           id == DUCKDB_TYPE_UNION;
}

// Fills column `c` of rows [base, base + n). Common types take a tight loop; the rest go
// through value_at, nested values flattened to their JSON text.
void convert_column(const Column& col, idx_t n, std::vector<Row>& rows, size_t base, size_t c) {
    auto fill = [&](auto cell) {
        for (idx_t r = 0; r < n; ++r) rows[base + r][c] = col.valid(r) ? cell(r) : Json(nullptr);
    };
    switch (col.id) {
        case DUCKDB_TYPE_BIGINT: fill([&](idx_t r) { return Json(static_cast<const int64_t*>(col.data)[r]); }); return;
        case DUCKDB_TYPE_INTEGER: fill([&](idx_t r) { return Json(static_cast<const int32_t*>(col.data)[r]); }); return;
        case DUCKDB_TYPE_DOUBLE:
            fill([&](idx_t r) { return finite_or_null(static_cast<const double*>(col.data)[r]); });
            return;
        case DUCKDB_TYPE_VARCHAR: fill([&](idx_t r) { return Json(string_at(col.data, r)); }); return;
        default: break;
    }
    if (is_nested(col.id)) {
        fill([&](idx_t r) {
            return Json(value_at(col, r).dump(-1, ' ', false, Json::error_handler_t::replace));
        });
        return;
    }
    fill([&](idx_t r) { return value_at(col, r); });
}

}  // namespace

QueryResult to_query_result(duckdb_result& result) {
    const idx_t ncols = duckdb_column_count(&result);
    std::vector<std::string> columns;
    std::vector<LogicalType> types;
    columns.reserve(ncols);
    for (idx_t c = 0; c < ncols; ++c) {
        const char* name = duckdb_column_name(&result, c);
        columns.emplace_back(name ? name : "");
        types.emplace_back(duckdb_column_logical_type(&result, c));
    }
    // The chunks first, so the rows are allocated once at their final count.
    std::vector<DataChunk> chunks;
    size_t total = 0;
    while (DataChunk chunk{duckdb_fetch_chunk(result)}) {
        total += duckdb_data_chunk_get_size(chunk.get());
        chunks.push_back(std::move(chunk));
    }
    std::vector<Row> rows;
    rows.reserve(total);
    for (auto& chunk : chunks) {
        const idx_t n = duckdb_data_chunk_get_size(chunk.get());
        const size_t base = rows.size();
        for (idx_t r = 0; r < n; ++r) rows.emplace_back(ncols);
        for (idx_t c = 0; c < ncols; ++c)
            convert_column(Column(duckdb_data_chunk_get_vector(chunk.get(), c), types[c].get()), n, rows, base, c);
        chunk.reset();  // release each chunk once converted
    }
    return QueryResult::make(std::move(columns), std::move(rows));
}

}  // namespace varnoth::embedded
