// The JSON text of Avro values in the columns that hold records, arrays, maps and unions: the
// values Avro C's own converter lost or refused, and the values it could not be trusted with.
#include "query_engine/embedded/avro_json.hpp"
#include "support/error_of.hpp"

#include <avro.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace varnoth::embedded {
namespace {

// One generic value of a schema, set by the case and released after.
class Value {
public:
    // Uses EXPECT because gtest's ASSERT macros return from the function, which a constructor does
    // not allow.
    explicit Value(const std::string& json) {
        EXPECT_EQ(avro_schema_from_json_length(json.data(), json.size(), &schema_), 0) << avro_strerror();
        iface_ = avro_generic_class_from_schema(schema_);
        avro_generic_value_new(iface_, &value_);
    }
    // Released in the reverse order of creation: the value is freed through its interface, and the
    // interface was made from the schema.
    ~Value() {
        avro_value_decref(&value_);
        avro_value_iface_decref(iface_);
        avro_schema_decref(schema_);
    }
    avro_value_t& get() { return value_; }

private:
    avro_schema_t schema_ = nullptr;
    avro_value_iface_t* iface_ = nullptr;
    avro_value_t value_{};
};

// The returned avro_value_t is a handle on the new element, not a copy of its data, so setting it
// writes into the array. The array keeps ownership, and callers do not decref the item.
avro_value_t appended(avro_value_t& array) {
    avro_value_t item;
    avro_value_append(&array, &item, nullptr);
    return item;
}

TEST(AvroJson, WritesEveryKindInTheConvertersFormAndWhatItLostOrRefused) {
    struct Case {
        const char* name;
        std::string schema;
        std::function<void(avro_value_t&)> set;
        std::string json;
    };
    // The record has a namespace to show that a union names its branch by the short name: the
    // output key is "S", not "ns.S".
    const std::string named = R"({"type":"record","name":"S","namespace":"ns","fields":[{"name":"x","type":"boolean"}]})";
    const Case cases[] = {
        {"reals: shortest text, NaN and infinities as the engine writes them", R"({"type":"array","items":"double"})",
         [](avro_value_t& v) {
             for (double d : {0.1, 1.0, 1e300, -0.0, std::nan(""), -std::numeric_limits<double>::infinity()}) {
                 avro_value_t item = appended(v);
                 avro_value_set_double(&item, d);
             }
         },
         "[0.1, 1.0, 1e+300, -0.0, NaN, -Infinity]"},
        {"floats as floats", R"({"type":"array","items":"float"})",
         [](avro_value_t& v) {
             avro_value_t item = appended(v);
             // Widened to double, 0.1f would print as 0.10000000149011612; the expected 0.1 needs
             // the shortest text that is exact for a float.
             avro_value_set_float(&item, 0.1f);
         },
         "[0.1]"},
        {"bytes past a zero byte", R"("bytes")", [](avro_value_t& v) { avro_value_set_bytes(&v, (void*)"a\0\xff\"", 4); },
         R"("a\u0000\u00ff\"")"},
        {"text escaped to ASCII", R"("string")",
         [](avro_value_t& v) { avro_value_set_string(&v, "h\xc3\xa9\t/\xf0\x9f\x98\x80"); },
         R"("h\u00e9\t/\ud83d\ude00")"},
        {"unions by branch name, null bare",
         R"({"type":"record","name":"R","fields":[{"name":"a","type":["null","int"]},{"name":"b","type":["null","int"]},)"
         R"({"name":"c","type":["null",)" + named + "]}]}",
         [](avro_value_t& v) {
             // A union needs its branch chosen before it can be filled: avro_value_set_branch
             // hands back the handle to set. Field a stops there, since branch 0 is null and has
             // no content.
             avro_value_t field, branch;
             avro_value_get_by_index(&v, 0, &field, nullptr);
             avro_value_set_branch(&field, 0, &branch);
             avro_value_get_by_index(&v, 1, &field, nullptr);
             avro_value_set_branch(&field, 1, &branch);
             avro_value_set_int(&branch, -5);
             avro_value_get_by_index(&v, 2, &field, nullptr);
             avro_value_set_branch(&field, 1, &branch);
             // Here branch is the record S itself, so field is reused for its member x.
             avro_value_get_by_index(&branch, 0, &field, nullptr);
             avro_value_set_boolean(&field, 1);
         },
         R"({"a": null, "b": {"int": -5}, "c": {"S": {"x": true}}})"},
        {"map keys escaped, empty containers", R"({"type":"map","values":{"type":"array","items":"long"}})",
         [](avro_value_t& v) {
             avro_value_t entry;
             // The quote in the key must come out escaped, as it would in a text value.
             avro_value_add(&v, "k\"1", &entry, nullptr, nullptr);
             avro_value_t item = appended(entry);
             avro_value_set_long(&item, INT64_MIN);
             // Entry "e" is added and left alone, so its array stays empty and is written as [].
             avro_value_add(&v, "e", &entry, nullptr, nullptr);
         },
         R"({"k\"1": [-9223372036854775808], "e": []})"},
    };
    for (const Case& c : cases) {
        // A new value for each case, kept alive until its text has been compared.
        Value value(c.schema);
        c.set(value.get());
        EXPECT_EQ(avro_value_json(value.get()), c.json) << c.name;
    }
}

TEST(AvroJson, RefusesAnEnumIndexPastItsSymbolsAndTextThatIsNotUtf8) {
    Value enums(R"({"type":"array","items":{"type":"enum","name":"E","symbols":["A","B"]}})");
    avro_value_t item = appended(enums.get());
    avro_value_set_enum(&item, 1);
    EXPECT_EQ(avro_value_json(enums.get()), R"(["B"])");
    // The same handle overwrites the array's one element. The setter's result is not looked at;
    // the refusal expected is the converter's, which must check the index before looking up a
    // symbol.
    avro_value_set_enum(&item, 77);
    EXPECT_EQ(testing::error_of([&] { avro_value_json(enums.get()); }), "enum index 77 is not one of its symbols");

    Value text(R"("string")");
    // The byte 0xff can't occur anywhere in UTF-8, so the text is refused with an error instead of
    // being replaced or cut short.
    avro_value_set_string(&text.get(), "a\xff");
    EXPECT_EQ(testing::error_of([&] { avro_value_json(text.get()); }), "a string in it is not valid UTF-8");
}

}  // namespace
}  // namespace varnoth::embedded
