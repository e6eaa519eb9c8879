// The active embedding model setting and what the commands report about embeddings.
#pragma once
#include "common/json.hpp"

#include <string>
#include <string_view>

namespace varnoth {

struct AppState;

Json known_embedding_models();
// The stored id unchanged, or the default when none is stored or no knowledge base is open.
std::string active_embedding_model(const AppState& app);
// Unknown ids fail before the knowledge base is looked at.
void set_active_embedding_model(const AppState& app, std::string_view model_id);
Json embed_status(const AppState& app);
// Always fails: no model can be made ready in this build.
[[noreturn]] void ensure_embedding_model(std::string_view model_id);

}  // namespace varnoth
