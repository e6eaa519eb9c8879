/*
 * Turns an Avro value into JSON text by appending to one string. JsonWriter keeps the records,
 * maps, arrays and unions it has begun on a stack: put writes a plain value at once or opens a
 * level, and the loop in write takes the next child of the top level or closes it. Library
 * failures, bad enum indexes and invalid UTF-8 all surface as Error, and the partial text is
 * discarded with the writer.
 */
#include "query_engine/embedded/avro_json.hpp"

#include "common/error.hpp"
#include "common/json_escape.hpp"
#include "common/unicode_text.hpp"
#include "query_engine/embedded/avro_schema_check.hpp"

#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

namespace varnoth::embedded {
namespace {

void write_unit(std::string& out, uint32_t unit) {
    constexpr char kHex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xf];
}

// ASCII as it is, other characters as \u escapes (UTF-16 pairs past U+FFFF).
void write_char(std::string& out, char32_t c) {
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
        out += static_cast<char>(c);
    } else if (c < 0x80) {
        append_json_escape(out, static_cast<unsigned char>(c));
    } else if (c < 0x10000) {
        write_unit(out, c);
    } else {
        c -= 0x10000;
        write_unit(out, 0xD800 + (c >> 10));
        write_unit(out, 0xDC00 + (c & 0x3ff));
    }
}

void write_text(std::string& out, std::string_view text) {
    out += '"';
    for (size_t i = 0; i < text.size();) {
        // decode moves i past the character it reads; the loop has no step of its own.
        const auto c = varnoth::text::detail::decode(text, i);
        if (!c) throw Error("a string in it is not valid UTF-8");
        write_char(out, *c);
    }
    out += '"';
}

// Avro's JSON form of bytes: each byte is the character of that code.
void write_bytes(std::string& out, const void* data, size_t size) {
    out += '"';
    for (size_t i = 0; i < size; ++i) write_char(out, static_cast<const unsigned char*>(data)[i]);
    out += '"';
}

// The shortest text that reads back as the same number, with a fraction so it stays a real one;
// NaN and the infinities as the engine's own JSON writes them.
template <class Real>
void write_real(std::string& out, Real value) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-Infinity" : "Infinity";
        return;
    }
    char text[64];
    // Real keeps its own width here: a float 0.1 is written 0.1, where widening it to double first
    // would give 0.10000000149011612.
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    const std::string_view written(text, static_cast<size_t>(end - text));
    out += written;
    // 3 becomes 3.0, while 0.5 and 1e+20 already read as real numbers.
    if (written.find_first_of(".e") == std::string_view::npos) out += ".0";
}

void check(int rc) {
    if (rc) throw Error(avro_strerror());
}

class JsonWriter {
public:
    std::string write(const avro_value_t& root) {
        put(root);
        while (!open_.empty()) {
            Open& top = open_.back();
            // An empty record or array meets this at once and gives {} or []. A union is pushed
            // with size 0, so it too only gets its closing brace here.
            if (top.next == top.size) {
                out_ += top.close;
                open_.pop_back();
                continue;
            }
            if (top.next > 0) out_ += ", ";
            avro_value_t child;
            const char* name = nullptr;
            // next moves on before put, which may push onto open_ and leave top dangling.
            check(avro_value_get_by_index(&top.value, top.next++, &child, &name));
            // The closing brace marks records and maps, whose items need a key; array items have
            // none.
            if (top.close == '}') {
                write_text(out_, name ? name : "");
                out_ += ": ";
            }
            put(child);
        }
        // Moves the text out, so a writer serves one call.
        return std::move(out_);
    }

private:
    // A record, map, array or union whose items are still being written.
    struct Open {
        avro_value_t value;
        size_t size = 0;
        size_t next = 0;
        char close;
    };

    void open(avro_value_t& value, char open, char close) {
        size_t size = 0;
        check(avro_value_get_size(&value, &size));
        out_ += open;
        open_.push_back({value, size, 0, close});
    }

    // Writes a value that holds no others; opens one that does.
    void put(avro_value_t value) {
        switch (avro_value_get_type(&value)) {
            case AVRO_NULL: out_ += "null"; return;
            case AVRO_BOOLEAN: {
                int b = 0;
                check(avro_value_get_boolean(&value, &b));
                out_ += b ? "true" : "false";
                return;
            }
            case AVRO_INT32: {
                int32_t i = 0;
                check(avro_value_get_int(&value, &i));
                out_ += std::to_string(i);
                return;
            }
            case AVRO_INT64: {
                int64_t i = 0;
                check(avro_value_get_long(&value, &i));
                out_ += std::to_string(i);
                return;
            }
            case AVRO_FLOAT: {
                float f = 0;
                check(avro_value_get_float(&value, &f));
                return write_real(out_, f);
            }
            case AVRO_DOUBLE: {
                double d = 0;
                check(avro_value_get_double(&value, &d));
                return write_real(out_, d);
            }
            case AVRO_STRING: {
                const char* text = nullptr;
                size_t size = 0;  // counts the closing NUL
                check(avro_value_get_string(&value, &text, &size));
                // The length comes from size rather than from a search for NUL, so zero bytes
                // inside the text are kept.
                return write_text(out_, std::string_view(text ? text : "", size ? size - 1 : 0));
            }
            case AVRO_BYTES: {
                const void* data = nullptr;
                size_t size = 0;
                check(avro_value_get_bytes(&value, &data, &size));
                return write_bytes(out_, data, size);
            }
            case AVRO_FIXED: {
                const void* data = nullptr;
                size_t size = 0;
                check(avro_value_get_fixed(&value, &data, &size));
                return write_bytes(out_, data, size);
            }
            case AVRO_ENUM: return write_text(out_, avro_enum_symbol(value));
            case AVRO_RECORD:
            case AVRO_MAP: return open(value, '{', '}');
            case AVRO_ARRAY: return open(value, '[', ']');
            case AVRO_UNION: return put_branch(value);
            default: throw Error("it holds a value of a type that cannot be written as JSON");
        }
    }

    void put_branch(avro_value_t& value) {
        avro_value_t branch;
        check(avro_value_get_current_branch(&value, &branch));
        if (avro_value_get_type(&branch) == AVRO_NULL) {
            out_ += "null";
            return;
        }
        // A branch given by reference is a link; following it yields the name of the type it
        // stands for.
        const char* name = avro_schema_type_name(link_resolved(avro_value_get_schema(&branch)));
        out_ += '{';
        write_text(out_, name ? name : "");
        out_ += ": ";
        // Pushed before the branch is put, since a branch that is an array or record adds its own
        // level on top and must close first: an array branch holding 1 ends with ] and then }.
        open_.push_back({value, 0, 0, '}'});  // closed once the branch's value is written
        put(branch);
    }

    std::string out_;
    std::vector<Open> open_;
};

}  // namespace

// The index is checked before the library looks the symbol up. The view points at the schema's own
// text, so it must not outlive the schema; callers that keep the symbol copy it.
std::string_view avro_enum_symbol(avro_value_t& value) {
    int index = 0;
    check(avro_value_get_enum(&value, &index));
    const avro_schema_t schema = link_resolved(avro_value_get_schema(&value));
    if (index < 0 || index >= avro_schema_enum_number_of_symbols(schema))
        throw Error("enum index " + std::to_string(index) + " is not one of its symbols");
    const char* symbol = avro_schema_enum_get(schema, index);
    return symbol ? symbol : "";
}

std::string avro_value_json(const avro_value_t& value) { return JsonWriter().write(value); }

}  // namespace varnoth::embedded
