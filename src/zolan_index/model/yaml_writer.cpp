/*
 * Writes an Entity or Metric as YAML text and holds the words for the enumerations, which the
 * reader uses too. Each to_yaml call makes an Emitter, whose constructor opens the stream and
 * document, then sends keys and values in a fixed order and ends with finish, which closes both
 * and hands over the text. Within a map each key must be followed by exactly one value, and each
 * begin call needs its end call, or libyaml refuses the events.
 */
#include "zolan_index/model/yaml_writer.hpp"

#include "common/error.hpp"

#include <yaml.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace varnoth::zolan_index::model {

// The enumerator's numeric value is the index, so the words must stand in the order in which
// AttributeRole declares its values, and the value must lie in 0 to 7. The two overloads below
// follow the same rule.
std::string_view to_string(AttributeRole role) {
    static constexpr std::array<std::string_view, 8> kWords = {"id",        "text", "category", "number",
                                                               "timestamp", "pii",  "boolean",  "json"};
    return kWords[static_cast<std::size_t>(role)];
}

std::string_view to_string(Cardinality cardinality) {
    static constexpr std::array<std::string_view, 4> kWords = {"one_to_one", "one_to_many", "many_to_one",
                                                               "many_to_many"};
    return kWords[static_cast<std::size_t>(cardinality)];
}

std::string_view to_string(DimensionType type) {
    static constexpr std::array<std::string_view, 4> kWords = {"categorical", "numeric", "temporal", "boolean"};
    return kWords[static_cast<std::size_t>(type)];
}

namespace {

// Plain only for words no YAML 1.1 or 1.2 reader resolves to anything but text; the rest is
// quoted so that "", "~", "null", "yes", "42" or "1e3" stay texts.
bool plain_is_text(std::string_view s) {
    if (s.empty()) return false;
    const char first = s.front();
    // A leading digit, sign or dot could start a number, so 42, -1 and 1e3 stop here. A word such
    // as orders.id goes on.
    if (!((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') || first == '_')) return false;
    for (char c : s)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
              c == '-'))
            return false;
    // Compared in lower case, so that Yes, NULL and Off are quoted as well.
    std::string lower(s);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (std::string_view word : {"null", "true", "false", "yes", "no", "on", "off", "y", "n", ".inf", ".nan"})
        if (lower == word) return false;
    return true;
}

class Emitter {
public:
    Emitter() {
        if (!yaml_emitter_initialize(&emitter_)) throw Error("yaml emitter could not start");
        // libyaml keeps the address of out_ and writes to it through append, so an Emitter must
        // stay where it was built; copying is deleted.
        yaml_emitter_set_output(&emitter_, &Emitter::append, &out_);
        yaml_emitter_set_unicode(&emitter_, 1);
        // A negative width means no limit, so long formulas and descriptions are not folded over
        // several lines.
        yaml_emitter_set_width(&emitter_, -1);
        yaml_event_t e;
        yaml_stream_start_event_initialize(&e, YAML_UTF8_ENCODING);
        emit(e);
        // The last argument makes the start implicit, so no --- line is written.
        yaml_document_start_event_initialize(&e, nullptr, nullptr, nullptr, 1);
        emit(e);
    }
    ~Emitter() { yaml_emitter_delete(&emitter_); }
    Emitter(const Emitter&) = delete;
    Emitter& operator=(const Emitter&) = delete;

    // Must be the last call and made once: ending the document and stream flushes what libyaml
    // still buffers into out_, which is then moved away.
    std::string finish() {
        yaml_event_t e;
        yaml_document_end_event_initialize(&e, 1);
        emit(e);
        yaml_stream_end_event_initialize(&e);
        emit(e);
        return std::move(out_);
    }

    void text(std::string_view s) {
        const bool plain = plain_is_text(s);
        scalar(s, plain ? YAML_PLAIN_SCALAR_STYLE : YAML_ANY_SCALAR_STYLE, plain);
    }
    // Written plain, while text("null") is quoted, so the reader can tell an absent value from
    // that word.
    void null() { scalar("null", YAML_PLAIN_SCALAR_STYLE, true); }
    void optional_text(const std::optional<std::string>& s) { s ? text(*s) : null(); }

    void begin_map() {
        yaml_event_t e;
        yaml_mapping_start_event_initialize(&e, nullptr, nullptr, 1, YAML_BLOCK_MAPPING_STYLE);
        emit(e);
    }
    void end_map() {
        yaml_event_t e;
        yaml_mapping_end_event_initialize(&e);
        emit(e);
    }
    // An empty list is written [] (a block list cannot be empty).
    void begin_list(bool empty) {
        // The style is fixed by the start event, before any item is seen, so the caller has to say
        // up front whether the list is empty.
        yaml_event_t e;
        yaml_sequence_start_event_initialize(&e, nullptr, nullptr, 1,
                                             empty ? YAML_FLOW_SEQUENCE_STYLE : YAML_BLOCK_SEQUENCE_STYLE);
        emit(e);
    }
    void end_list() {
        yaml_event_t e;
        yaml_sequence_end_event_initialize(&e);
        emit(e);
    }

private:
    static int append(void* data, unsigned char* buffer, size_t size) {
        static_cast<std::string*>(data)->append(reinterpret_cast<const char*>(buffer), size);
        return 1;
    }
    // Not plain-implicit: with no tag, the emitter then picks a quoted style.
    void scalar(std::string_view s, yaml_scalar_style_t style, bool plain_implicit) {
        yaml_event_t e;
        // libyaml copies the bytes and does not change them, so the const_cast is harmless and s
        // may be a short-lived view. The call fails on text that is not valid UTF-8.
        if (!yaml_scalar_event_initialize(&e, nullptr, nullptr,
                                          reinterpret_cast<yaml_char_t*>(const_cast<char*>(s.data())),
                                          static_cast<int>(s.size()), plain_implicit ? 1 : 0, 1, style))
            throw Error("yaml scalar could not be built");
        emit(e);
    }
    // yaml_emitter_emit takes over the event and frees it even when it fails, so callers never
    // delete one. libyaml may queue events to look ahead, so an error can surface at a later call
    // than the one that caused it.
    void emit(yaml_event_t& e) {
        if (!yaml_emitter_emit(&emitter_, &e))
            throw Error(std::string("yaml emit failed: ") + (emitter_.problem ? emitter_.problem : "unknown"));
    }

    yaml_emitter_t emitter_;
    std::string out_;
};

void key_text(Emitter& y, const char* key, std::string_view value) {
    y.text(key);
    y.text(value);
}

}  // namespace

// All keys are written, also for empty texts and lists, and they are the keys that
// read_entity_yaml accepts.
std::string to_yaml(const Entity& entity) {
    Emitter y;
    y.begin_map();
    key_text(y, "name", entity.name);
    key_text(y, "description", entity.description);
    key_text(y, "canonical_table", entity.canonical_table);
    key_text(y, "primary_key", entity.primary_key);
    y.text("attributes");
    y.begin_list(entity.attributes.empty());
    for (const Attribute& a : entity.attributes) {
        y.begin_map();
        key_text(y, "name", a.name);
        key_text(y, "column", a.column);
        key_text(y, "role", to_string(a.role));
        y.end_map();
    }
    y.end_list();
    y.text("joins");
    y.begin_list(entity.joins.empty());
    for (const Join& j : entity.joins) {
        y.begin_map();
        key_text(y, "to", j.to);
        // Comes out quoted, because plain_is_text refuses on; the reader compares the key's text
        // and still finds it.
        y.text("on");
        y.begin_map();
        key_text(y, "left", j.on.left);
        key_text(y, "right", j.on.right);
        y.end_map();
        key_text(y, "cardinality", to_string(j.cardinality));
        y.end_map();
    }
    y.end_list();
    y.end_map();
    return y.finish();
}

std::string to_yaml(const Metric& metric) {
    Emitter y;
    y.begin_map();
    key_text(y, "name", metric.name);
    key_text(y, "description", metric.description);
    key_text(y, "formula", metric.formula);
    key_text(y, "source", metric.source);
    y.text("filters");
    y.begin_list(metric.filters.empty());
    for (const std::string& f : metric.filters) y.text(f);
    y.end_list();
    key_text(y, "grain", metric.grain);
    y.text("default_time_dim");
    y.optional_text(metric.default_time_dim);
    y.text("default_currency");
    y.optional_text(metric.default_currency);
    y.text("related_entity");
    y.optional_text(metric.related_entity);
    y.end_map();
    return y.finish();
}

}  // namespace varnoth::zolan_index::model
