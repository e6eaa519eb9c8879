#include "zolan_index/error.hpp"

#include "common/unicode_text.hpp"

namespace varnoth::zolan_index {

std::string display_path(const std::filesystem::path& path) { return text::lossy_utf8(path.native()); }

IndexError IndexError::io(const std::filesystem::path& path, std::string_view os_error) {
    return {Kind::Io, "io error at " + display_path(path) + ": " + std::string(os_error)};
}

IndexError IndexError::yaml_parse(const std::filesystem::path& path, std::string_view reader_message) {
    return {Kind::YamlParse, "yaml parse error at " + display_path(path) + ": " + std::string(reader_message)};
}

// The loader keeps no record of where the first one came from.
IndexError IndexError::duplicate(std::string_view kind_word, std::string_view name,
                                 const std::filesystem::path& second) {
    return {Kind::Duplicate, "duplicate " + std::string(kind_word) + " '" + std::string(name) +
                                 "' (defined at <earlier> and " + display_path(second) + ")"};
}

IndexError IndexError::not_a_directory(const std::filesystem::path& path) {
    return {Kind::NotADirectory, "workspace path is not a directory: " + display_path(path)};
}

IndexError IndexError::canonical_serialization(std::string_view message) {
    return {Kind::CanonicalSerialization, "canonical serialization failed: " + std::string(message)};
}

}  // namespace varnoth::zolan_index
