#include "agentic/kept_texts.hpp"

#include "common/unicode_text.hpp"
#include "memory/stored_values.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

namespace varnoth {

namespace {

constexpr std::size_t kKeptErrorBytes = 32 * 1024;
constexpr std::string_view kCutMark = ",\"truncated_for_size\":true";

std::string text_of(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Takes at least `excess` bytes off the value's text, or what the array holds, from the end of the
// first array with elements found by looking into an object's heaviest members first. False when
// there is none.
bool shorten_arrays(Json& value, std::size_t excess) {
    if (!value.is_structured() || value.empty()) return false;
    if (value.is_array()) {
        std::size_t taken = 0;
        while (taken < excess && !value.empty()) {
            taken += text_of(value.back()).size() + 1;
            value.erase(value.size() - 1);
        }
        return true;
    }
    std::vector<std::pair<std::size_t, Json*>> members;
    for (auto& member : value) members.emplace_back(text_of(member).size(), &member);
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (auto& [size, member] : members)
        if (shorten_arrays(*member, excess)) return true;
    return false;
}

std::optional<std::string> fitted(Json value) {
    std::string text = text_of(value);
    if (text.size() <= memory::kMetadataPayloadLimit) return text;
    const bool marked = value.is_object();
    const std::size_t budget = memory::kMetadataPayloadLimit - (marked ? kCutMark.size() : 0);
    while (text.size() > budget) {
        if (!shorten_arrays(value, text.size() - budget)) return std::nullopt;
        text = text_of(value);
    }
    if (marked) value["truncated_for_size"] = true;
    return text_of(value);
}

}  // namespace

std::string kept_error_text(std::string_view error) { return std::string(text::utf8_prefix(error, kKeptErrorBytes)); }

std::optional<std::string> kept_json_text(const Json& value) { return fitted(value); }

std::optional<std::string> kept_output_text(const std::string& text) {
    if (text.size() <= memory::kMetadataPayloadLimit) return text;
    // The run's own output, built from values the readers bounded: no depth limit of its own.
    Json value = Json::parse(text, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return fitted(std::move(value));
}

std::string output_too_large(std::size_t bytes) {
    return "Step output is " + std::to_string(bytes) + " bytes, more than the " +
           std::to_string(memory::kMetadataPayloadLimit) + " bytes a step keeps";
}

}  // namespace varnoth
