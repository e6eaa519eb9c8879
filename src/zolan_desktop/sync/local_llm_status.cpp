#include "sync/local_llm_status.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace varnoth {
namespace {

// Decodes one UTF-8 sequence at s[i]; returns its length, 0 when malformed.
size_t decode_utf8(std::string_view s, size_t i, char32_t& cp) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b = byte(i);
    size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) return 0;
    cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The value without surrounding Unicode white space; nullopt when it is not valid UTF-8.
std::optional<std::string> trimmed_utf8(const std::string& value) {
    size_t begin = value.size(), end = 0;
    for (size_t i = 0; i < value.size();) {
        char32_t cp = 0;
        size_t len = decode_utf8(value, i, cp);
        if (len == 0) return std::nullopt;
        if (!is_unicode_space(cp)) {
            if (begin == value.size()) begin = i;
            end = i + len;
        }
        i += len;
    }
    return begin >= end ? std::string() : value.substr(begin, end - begin);
}

// Joins pieces by appending (gcc 12 warns falsely on chains of operator+ over literals).
std::string concat(std::initializer_list<std::string_view> pieces) {
    std::string out;
    for (auto piece : pieces) out.append(piece);
    return out;
}

bool path_exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::status(path, ec));  // follows symbolic links
}

}  // namespace

Json LocalLlmProductizationStatus::to_json() const {
    Json j = Json::object();
    j["engine"] = engine;
    j["localGemmaIncluded"] = local_gemma_included;
    j["notes"] = notes;
    return j;
}

LocalLlmProductizationStatus get_local_llm_productization_status(const EnvLookup& env) {
    LocalLlmProductizationStatus status;
    status.notes = {
        "Local Gemma adapters are not part of this desktop build; remote model adapters remain the default path.",
        "The plan for integrating a local model is kept in the local model integration design record.",
    };
    struct Variable {
        const char* name;
        const char* label;
    };
    static constexpr Variable kVariables[] = {
        {kLocalWeightsVar, "weights"}, {kLocalModelPathVar, "model path"}, {kLocalModelVar, "model"}};
    for (const auto& var : kVariables) {
        auto raw = env(var.name);
        if (!raw) continue;
        auto value = trimmed_utf8(*raw);
        if (!value || value->empty()) continue;
        if (path_exists(*value)) {
            status.engine = "local_gemma_weights_on_disk";
            status.notes.insert(status.notes.begin(),
                                concat({"Local model ", var.label, " detected on disk via `", var.name, "`: ", *value}));
            return status;
        }
        // The value may be a private path: report only its length.
        status.notes.push_back(concat({"`", var.name, "` is set but the path does not exist on this machine (value length ",
                                       std::to_string(value->size()), ")."}));
    }
    status.notes.push_back(concat({"Set `", kLocalWeightsVar, "` (or `", kLocalModelPathVar,
                                   "`) to a local file or directory to mark local model weights as present."}));
    return status;
}

LocalLlmProductizationStatus get_local_llm_productization_status() {
    return get_local_llm_productization_status([](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    });
}

}  // namespace varnoth
