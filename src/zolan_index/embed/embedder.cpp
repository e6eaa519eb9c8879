#include "zolan_index/embed/embedder.hpp"

#include "zolan_index/error.hpp"

namespace varnoth::zolan_index::embed {

std::uint64_t model_dimension(std::string_view model_id) {
    for (const auto& m : kKnownModels)
        if (m.model_id == model_id) return m.dim;
    return 0;
}

bool is_known_model(std::string_view model_id) { return model_dimension(model_id) != 0; }

Vector Embedder::embed_one(const std::string& text) const {
    std::vector<Vector> vectors = embed_batch(std::span<const std::string>(&text, 1));
    if (vectors.empty()) throw IndexError::canonical_serialization("embedder returned empty batch");
    return std::move(vectors.back());
}

LocalEmbeddingAdapter::LocalEmbeddingAdapter(std::string_view model_id) {
    if (!is_known_model(model_id)) throw InvalidInput("unknown embedding model id: " + std::string(model_id));
    descriptor_ = {std::string(model_id), "1", model_dimension(model_id)};
}

std::vector<Vector> LocalEmbeddingAdapter::embed_batch(std::span<const std::string>) const {
    throw IndexError::canonical_serialization("embeddings feature (local-embeddings) is disabled in this build");
}

}  // namespace varnoth::zolan_index::embed
