#include "common/json_streamed_member.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace varnoth {

namespace {

using DomBuilder = nlohmann::detail::json_sax_dom_parser<Json>;

// One value being built, counted against the limits.
struct Built {
    explicit Built(JsonLimits limits) : counted(builder, limits.max_values) {}
    Json value;
    DomBuilder builder{value, false};
    json_detail::CountingSax<DomBuilder> counted;
};

// Routes the parser's events: those of the streamed member's elements to a builder of their own
// (or nowhere, once no more are wanted), all others to the builder of the rest of the document.
class StreamingSax : public JsonSaxTypes {
public:
    StreamingSax(std::string_view member, const TakeElement& take, JsonLimits limits)
        : member_(member), take_(take), limits_(limits), rest_(limits), wanted_(static_cast<bool>(take)) {}

    bool null() { return route(0, [](auto& to) { return to.null(); }); }
    bool boolean(bool v) { return route(0, [&](auto& to) { return to.boolean(v); }); }
    bool number_integer(number_integer_t v) { return route(0, [&](auto& to) { return to.number_integer(v); }); }
    bool number_unsigned(number_unsigned_t v) { return route(0, [&](auto& to) { return to.number_unsigned(v); }); }
    bool number_float(number_float_t v, const string_t& s) {
        return route(0, [&](auto& to) { return to.number_float(v, s); });
    }
    bool string(string_t& v) { return route(0, [&](auto& to) { return to.string(v); }); }
    bool binary(binary_t& v) { return route(0, [&](auto& to) { return to.binary(v); }); }
    bool start_object(std::size_t n) { return route(1, [&](auto& to) { return to.start_object(n); }); }
    bool end_object() { return route(-1, [](auto& to) { return to.end_object(); }); }
    bool end_array() { return route(-1, [](auto& to) { return to.end_array(); }); }

    bool key(string_t& v) {
        if (in_member_) return route(0, [&](auto& to) { return to.key(v); });
        if (depth_ == 1 && v == member_) {  // held until its value shows whether it is streamed
            held_key_ = v;
            return true;
        }
        return forward_rest([&](auto& to) { return to.key(v); }, 0);
    }

    bool start_array(std::size_t n) {
        if (held_key_ && !in_member_) {
            held_key_.reset();
            if (streamed_) return !(repeated_ = true);
            streamed_ = in_member_ = true;
            return true;
        }
        return route(1, [&](auto& to) { return to.start_array(n); });
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    bool exceeded() const { return exceeded_; }
    bool repeated() const { return repeated_; }
    Json take_rest() { return std::move(rest_.value); }

private:
    // `change`: +1 for an event that opens an array or object, -1 for one that closes it.
    template <class Event>
    bool route(int change, Event&& event) {
        if (!in_member_) return forward_rest(event, change);
        if (element_depth_ == 0 && change == -1) {  // the end of the member's array
            in_member_ = false;
            return true;
        }
        if (element_depth_ == 0 && wanted_) element_.emplace(limits_);
        if (element_ && !event(element_->counted)) return !(exceeded_ = element_->counted.exceeded());
        element_depth_ += change;
        if (element_depth_ == 0 && element_) {
            Json value = std::move(element_->value);
            element_.reset();
            wanted_ = take_(std::move(value));
        }
        return true;
    }

    template <class Event>
    bool forward_rest(Event&& event, int change) {
        if (held_key_) {  // the member's value is no array: it stays in the tree
            std::string key = std::move(*held_key_);
            held_key_.reset();
            if (!rest_.counted.key(key)) return !(exceeded_ = rest_.counted.exceeded());
        }
        depth_ += change;
        if (!event(rest_.counted)) return !(exceeded_ = rest_.counted.exceeded());
        return true;
    }

    std::string_view member_;
    const TakeElement& take_;
    JsonLimits limits_;
    Built rest_;
    int depth_ = 0;                   // open arrays and objects of the rest
    std::optional<std::string> held_key_;
    bool in_member_ = false;          // inside the streamed array
    bool streamed_ = false;
    int element_depth_ = 0;           // open arrays and objects of the current element
    std::optional<Built> element_;    // being built; none while elements are read past
    bool wanted_;
    bool exceeded_ = false;
    bool repeated_ = false;
};

}  // namespace

Json parse_json_streaming_member(std::string_view text, std::string_view member, const TakeElement& take,
                                 JsonLimits limits) {
    if (json_nesting_too_deep(text)) throw_json_syntax_error(text);
    StreamingSax sax(member, take, limits);
    if (Json::sax_parse(text.begin(), text.end(), &sax)) return sax.take_rest();
    if (sax.exceeded()) throw JsonTooManyValues(limits.max_values);
    if (sax.repeated()) throw JsonSyntaxError("the member `" + std::string(member) + "` is given twice");
    throw_json_syntax_error(text);
}

}  // namespace varnoth
