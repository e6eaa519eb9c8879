// Whether local model weights are present on this machine. This build ships no local model engine;
// the status only reports weights the user has placed on disk and named in the environment.
#pragma once
#include "common/json.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace varnoth {

inline constexpr const char* kLocalWeightsVar = "VARNOTH_LOCAL_GEMMA_WEIGHTS";
inline constexpr const char* kLocalModelPathVar = "VARNOTH_LOCAL_LLM_MODEL_PATH";
inline constexpr const char* kLocalModelVar = "VARNOTH_LOCAL_LLM_MODEL";

struct LocalLlmProductizationStatus {
    std::string engine = "none";  // or "local_gemma_weights_on_disk"
    bool local_gemma_included = false;
    std::vector<std::string> notes;

    // Keys engine, localGemmaIncluded, notes.
    Json to_json() const;
};

// Reads one environment variable; nullopt when unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// Examines the three variables in order; the first that names an existing path wins. Never fails.
LocalLlmProductizationStatus get_local_llm_productization_status(const EnvLookup& env);
LocalLlmProductizationStatus get_local_llm_productization_status();

}  // namespace varnoth
