/*
 * Looks for a local model by asking a lookup function for three variables and testing on disk what
 * they name. Each value passes through trimmed_utf8 and then path_exists, and the outcome becomes
 * a note in the status. The search keeps no state between calls, so a changed environment shows at
 * the next one. The overload without arguments supplies the process environment as the lookup.
 */
#include "sync/local_llm_status.hpp"

#include "common/unicode_text.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace varnoth {
namespace {

// The value without surrounding Unicode white space; nullopt when it is not valid UTF-8.
std::optional<std::string> trimmed_utf8(const std::string& value) {
    // Checked before trimming; the search treats the nullopt like a variable that is not set.
    if (!text::is_valid_utf8(value)) return std::nullopt;
    return std::string(text::trim(value));
}

// Joins pieces by appending (gcc 12 warns falsely on chains of operator+ over literals).
std::string concat(std::initializer_list<std::string_view> pieces) {
    std::string out;
    for (auto piece : pieces) out.append(piece);
    return out;
}

bool path_exists(const std::string& path) {
    // With an error_code, a file-system error does not throw: a missing path, or a link whose
    // target is gone, reads as false.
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
    // Example: the first variable names a missing path and the second an existing one. The notes
    // are then the detection, the two fixed notes and the missing-path note, and the third
    // variable is not read.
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
    // Reached only when no path was found, so engine still has its default "none".
    status.notes.push_back(concat({"Set `", kLocalWeightsVar, "` (or `", kLocalModelPathVar,
                                   "`) to a local file or directory to mark local model weights as present."}));
    return status;
}

LocalLlmProductizationStatus get_local_llm_productization_status() {
    return get_local_llm_productization_status([](const char* name) -> std::optional<std::string> {
        // The text is copied at once, since a later change to the environment may invalidate
        // getenv's pointer. A variable set to nothing arrives as an empty string, which the search
        // skips.
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    });
}

}  // namespace varnoth
