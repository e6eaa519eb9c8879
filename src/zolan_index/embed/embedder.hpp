// Turning index text into vectors. The system ships no model: its only embedder knows the two
// model ids and fails every request, so everything that embeds must expect failure.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth::zolan_index::embed {

struct KnownModel {
    std::string_view model_id;
    std::uint64_t dim;
    std::uint32_t approx_mb;
};

inline constexpr KnownModel kKnownModels[] = {{"bge-small-en-v1.5", 384, 133}, {"bge-base-en-v1.5", 768, 436}};
inline constexpr std::string_view kDefaultModel = "bge-small-en-v1.5";

// 384, 768, or 0 for an id outside the table (exact, case-sensitive).
std::uint64_t model_dimension(std::string_view model_id);
bool is_known_model(std::string_view model_id);

struct EmbedderDescriptor {
    std::string model_id;
    std::string version;
    std::uint64_t dim = 0;
};

using Vector = std::vector<float>;

class Embedder {
public:
    virtual ~Embedder() = default;
    virtual const EmbedderDescriptor& descriptor() const = 0;
    // One vector per text, in order; throws IndexError.
    virtual std::vector<Vector> embed_batch(std::span<const std::string> texts) const = 0;
    // The last vector of a one-text batch.
    virtual Vector embed_one(const std::string& text) const;
};

class LocalEmbeddingAdapter final : public Embedder {
public:
    // Throws InvalidInput "unknown embedding model id: {}".
    explicit LocalEmbeddingAdapter(std::string_view model_id);
    const EmbedderDescriptor& descriptor() const override { return descriptor_; }
    // Always fails: embeddings are disabled in this build.
    std::vector<Vector> embed_batch(std::span<const std::string> texts) const override;

private:
    EmbedderDescriptor descriptor_;
};

}  // namespace varnoth::zolan_index::embed
