// The catalog's value types: connection and dataset identifiers and the five lake layers. Each
// turns outside text into a checked value; a failure is a PrimitiveError whose message users see.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace varnoth::catalog {

// Identifiers are at most this many bytes of UTF-8.
inline constexpr size_t kMaxIdentifierBytes = 128;

class PrimitiveError : public InvalidInput {
public:
    enum class Kind { Empty, TooLong, InvalidChars, InvalidUri, InvalidLakeLayer, InvalidStepRef };

    static PrimitiveError empty(std::string_view field);
    static PrimitiveError too_long(std::string_view field, size_t length);
    static PrimitiveError invalid_chars(std::string_view field);
    static PrimitiveError invalid_uri(std::string_view text);
    static PrimitiveError invalid_lake_layer(std::string_view text);
    static PrimitiveError invalid_step_ref(std::string_view text);

    Kind kind() const { return kind_; }

private:
    PrimitiveError(Kind kind, const std::string& message) : InvalidInput(message), kind_(kind) {}
    Kind kind_;
};

namespace detail {
std::string checked_identifier(std::string_view field, std::string_view text);
}

// Not trimmed, folded or normalized: leading and trailing spaces belong to the identifier.
// Construction throws PrimitiveError (empty, over 128 bytes, or holding a control character)
// whose message names the type.
template <class Tag>
class Identifier {
public:
    explicit Identifier(std::string_view text) : text_(detail::checked_identifier(Tag::kField, text)) {}
    const std::string& str() const { return text_; }
    bool operator==(const Identifier&) const = default;

private:
    std::string text_;
};

struct ConnectionIdTag {
    static constexpr std::string_view kField = "ConnectionId";
};
struct DatasetIdTag {
    static constexpr std::string_view kField = "DatasetId";
};
using ConnectionId = Identifier<ConnectionIdTag>;
using DatasetId = Identifier<DatasetIdTag>;

// Ordered lowest first; compare layers with < and >.
enum class LakeLayer { Raw, Bronze, Silver, Gold, Reporting };

// Trims Unicode white space and folds ASCII case only; throws PrimitiveError (InvalidLakeLayer)
// carrying the trimmed, folded text.
LakeLayer parse_lake_layer(std::string_view text);
std::string_view to_string(LakeLayer layer);

}  // namespace varnoth::catalog
