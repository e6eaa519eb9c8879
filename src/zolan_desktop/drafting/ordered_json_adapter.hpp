// valijson reads a value through an adapter; the one it ships reads the JSON library's unordered
// type, so a drafted document would be copied whole into that type to be validated. This adapter
// reads our insertion-ordered type where it lies. A non-finite number reads as null, as JSON
// text writes it: a value is judged as it will be stored.
#pragma once
#include "common/json.hpp"

#ifndef VALIJSON_USE_EXCEPTIONS
#error "valijson ends the process on a failure unless VALIJSON_USE_EXCEPTIONS is set before its headers"
#endif

#include <valijson/internal/adapter.hpp>
#include <valijson/internal/basic_adapter.hpp>
#include <valijson/internal/frozen_value.hpp>

#include <nlohmann/json.hpp>

#include <cmath>
#include <optional>
#include <string>
#include <utility>

namespace varnoth::drafting {

// Declared ahead because the types refer to each other: containers hand out iterators, iterators
// yield adapters, and the adapter's base class is built from the containers.
class OrderedJsonAdapter;
class OrderedJsonArrayIterator;
class OrderedJsonMemberIterator;
using OrderedJsonMember = std::pair<std::string, OrderedJsonAdapter>;

// The float test comes first since only floating-point values can be infinite or NaN.
inline bool is_non_finite(const Json& value) {
    return value.is_number_float() && !std::isfinite(value.get<double>());
}

// A view of a JSON array. It stores a reference and copies nothing, so the viewed value must
// outlive it and its iterators. The reference member also means a view can be copied but not
// reassigned.
class OrderedJsonArray {
public:
    using const_iterator = OrderedJsonArrayIterator;
    using iterator = OrderedJsonArrayIterator;

    // A default view needs something to refer to, so it binds to a shared empty array that lives
    // as long as the process.
    OrderedJsonArray() : value_(empty()) {}
    explicit OrderedJsonArray(const Json& value) : value_(value) {}
    OrderedJsonArrayIterator begin() const;
    OrderedJsonArrayIterator end() const;
    size_t size() const { return value_.size(); }

private:
    static const Json& empty() {
        static const Json array = Json::array();
        return array;
    }
    const Json& value_;
};

// The object counterpart of `OrderedJsonArray`, with the same lifetime rule; its members are
// visited in insertion order.
class OrderedJsonObject {
public:
    using const_iterator = OrderedJsonMemberIterator;
    using iterator = OrderedJsonMemberIterator;

    OrderedJsonObject() : value_(empty()) {}
    explicit OrderedJsonObject(const Json& value) : value_(value) {}
    OrderedJsonMemberIterator begin() const;
    OrderedJsonMemberIterator end() const;
    // Returns `end()` when the name is absent, so compare before dereferencing.
    OrderedJsonMemberIterator find(const std::string& name) const;
    size_t size() const { return value_.size(); }

private:
    static const Json& empty() {
        static const Json object = Json::object();
        return object;
    }
    const Json& value_;
};

// Owns a copy of the value, unlike the views in this header, so it stays usable after the source
// document is gone.
class OrderedJsonFrozenValue : public valijson::adapters::FrozenValue {
public:
    explicit OrderedJsonFrozenValue(Json value) : value_(std::move(value)) {}
    // Returns a new object that the caller must delete, as does `freeze` below.
    FrozenValue* clone() const override { return new OrderedJsonFrozenValue(value_); }
    bool equalTo(const valijson::adapters::Adapter& other, bool strict) const override;

private:
    Json value_;
};

// The reads BasicAdapter builds the adapter from.
class OrderedJsonValue {
public:
    // A default value reads as an empty object, not as null.
    OrderedJsonValue() : value_(empty()) {}
    explicit OrderedJsonValue(const Json& value) : value_(value) {}

    valijson::adapters::FrozenValue* freeze() const { return new OrderedJsonFrozenValue(value_); }

    // The getters share one pattern: a value of another kind gives `nullopt` or false and leaves
    // `result` untouched, and nothing is converted.
    std::optional<OrderedJsonArray> getArrayOptional() const {
        if (!value_.is_array()) return std::nullopt;
        return OrderedJsonArray(value_);
    }
    bool getArraySize(size_t& result) const {
        if (!value_.is_array()) return false;
        result = value_.size();
        return true;
    }
    bool getBool(bool& result) const {
        if (!value_.is_boolean()) return false;
        result = value_.get<bool>();
        return true;
    }
    bool getDouble(double& result) const {
        // Uses `isDouble` rather than the raw float test, so a NaN fails here just as it does in
        // the type tests.
        if (!isDouble()) return false;
        result = value_.get<double>();
        return true;
    }
    bool getInteger(int64_t& result) const {
        if (!value_.is_number_integer()) return false;
        result = value_.get<int64_t>();
        return true;
    }
    std::optional<OrderedJsonObject> getObjectOptional() const {
        if (!value_.is_object()) return std::nullopt;
        return OrderedJsonObject(value_);
    }
    bool getObjectSize(size_t& result) const {
        if (!value_.is_object()) return false;
        result = value_.size();
        return true;
    }
    bool getString(std::string& result) const {
        if (!value_.is_string()) return false;
        result = value_.get<std::string>();
        return true;
    }
    // Tells valijson that values keep their JSON types, so the string "1" is not taken for the
    // number 1.
    static bool hasStrictTypes() { return true; }
    bool isArray() const { return value_.is_array(); }
    bool isBool() const { return value_.is_boolean(); }
    bool isDouble() const { return value_.is_number_float() && !is_non_finite(value_); }
    bool isInteger() const { return value_.is_number_integer(); }
    // Works together with `isDouble` and `isNumber`: for an infinity both of those are false and
    // this is true, so the value counts as one kind only. Change the three together.
    bool isNull() const { return value_.is_null() || is_non_finite(value_); }
    bool isNumber() const { return value_.is_number() && !is_non_finite(value_); }
    bool isObject() const { return value_.is_object(); }
    bool isString() const { return value_.is_string(); }

private:
    static const Json& empty() {
        static const Json object = Json::object();
        return object;
    }
    const Json& value_;
};

// `BasicAdapter` supplies the adapter interface on top of the reads in `OrderedJsonValue`.
// Adapters are cheap to copy, since they carry a reference and not the document.
class OrderedJsonAdapter
    : public valijson::adapters::BasicAdapter<OrderedJsonAdapter, OrderedJsonArray, OrderedJsonMember,
                                              OrderedJsonObject, OrderedJsonValue> {
public:
    OrderedJsonAdapter() = default;
    explicit OrderedJsonAdapter(const Json& value) : BasicAdapter(OrderedJsonValue{value}) {}
};

// Walks array elements and yields a fresh adapter for each by value. Like the underlying JSON
// iterator, it is valid only while the array exists and is not modified.
class OrderedJsonArrayIterator {
public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = OrderedJsonAdapter;
    using difference_type = OrderedJsonAdapter;
    using pointer = OrderedJsonAdapter*;
    using reference = OrderedJsonAdapter&;

    explicit OrderedJsonArrayIterator(Json::const_iterator it) : it_(it) {}
    OrderedJsonAdapter operator*() const { return OrderedJsonAdapter(*it_); }
    // `operator*` returns a temporary, so there is no stored adapter to point at; the proxy holds
    // one for the length of the member access.
    valijson::adapters::DerefProxy<OrderedJsonAdapter> operator->() const {
        return valijson::adapters::DerefProxy<OrderedJsonAdapter>(**this);
    }
    bool operator==(const OrderedJsonArrayIterator& other) const { return it_ == other.it_; }
    bool operator!=(const OrderedJsonArrayIterator& other) const { return it_ != other.it_; }
    const OrderedJsonArrayIterator& operator++() {
        ++it_;
        return *this;
    }
    // Returns the position before the step, which costs an extra iterator copy compared with the
    // prefix form.
    OrderedJsonArrayIterator operator++(int) {
        OrderedJsonArrayIterator before(it_);
        ++it_;
        return before;
    }
    const OrderedJsonArrayIterator& operator--() {
        --it_;
        return *this;
    }
    // Jumps in one step, which the JSON library allows for array iterators. It rejects offsets on
    // object iterators, so the member iterator below has no such method.
    void advance(std::ptrdiff_t n) { it_ += n; }

private:
    Json::const_iterator it_;
};

// Walks the members of an object, yielding each as a name and adapter pair.
class OrderedJsonMemberIterator {
public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = OrderedJsonMember;
    using difference_type = OrderedJsonMember;
    using pointer = OrderedJsonMember*;
    using reference = OrderedJsonMember&;

    explicit OrderedJsonMemberIterator(Json::const_iterator it) : it_(it) {}
    // The name is copied into the pair, while the adapter still refers to the value inside the
    // document.
    OrderedJsonMember operator*() const { return OrderedJsonMember(it_.key(), OrderedJsonAdapter(it_.value())); }
    valijson::adapters::DerefProxy<OrderedJsonMember> operator->() const {
        return valijson::adapters::DerefProxy<OrderedJsonMember>(**this);
    }
    bool operator==(const OrderedJsonMemberIterator& other) const { return it_ == other.it_; }
    bool operator!=(const OrderedJsonMemberIterator& other) const { return it_ != other.it_; }
    const OrderedJsonMemberIterator& operator++() {
        ++it_;
        return *this;
    }
    OrderedJsonMemberIterator operator++(int) {
        OrderedJsonMemberIterator before(it_);
        ++it_;
        return before;
    }
    const OrderedJsonMemberIterator& operator--() {
        --it_;
        return *this;
    }

private:
    Json::const_iterator it_;
};

// Defined down here because it needs the complete adapter type. Wrapping the stored copy lets
// valijson's own comparison do the work, with `strict` passed through.
inline bool OrderedJsonFrozenValue::equalTo(const valijson::adapters::Adapter& other, bool strict) const {
    return OrderedJsonAdapter(value_).equalTo(other, strict);
}

// These bodies wait until the iterator classes are complete, since they return them by value. They
// are `inline` so that several source files can include the header.
inline OrderedJsonArrayIterator OrderedJsonArray::begin() const { return OrderedJsonArrayIterator(value_.begin()); }
inline OrderedJsonArrayIterator OrderedJsonArray::end() const { return OrderedJsonArrayIterator(value_.end()); }
inline OrderedJsonMemberIterator OrderedJsonObject::begin() const { return OrderedJsonMemberIterator(value_.begin()); }
inline OrderedJsonMemberIterator OrderedJsonObject::end() const { return OrderedJsonMemberIterator(value_.end()); }
inline OrderedJsonMemberIterator OrderedJsonObject::find(const std::string& name) const {
    return OrderedJsonMemberIterator(value_.find(name));
}

}  // namespace varnoth::drafting

// valijson finds an adapter's document type through this trait. The specialisation sits at global
// scope because it must be declared in a namespace that encloses valijson's, and it must come
// before the first use that instantiates the trait for this adapter.
template <>
struct valijson::adapters::AdapterTraits<varnoth::drafting::OrderedJsonAdapter> {
    using DocumentType = varnoth::Json;
    static std::string adapterName() { return "OrderedJsonAdapter"; }
};
