// Failures of the index library. Every kind carries its data in a fixed message text, which is
// what the commands pass on.
#pragma once
#include "common/error.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace varnoth::zolan_index {

class IndexError : public Error {
public:
    enum class Kind { Io, YamlParse, Duplicate, NotADirectory, CanonicalSerialization };

    IndexError(Kind kind, const std::string& message) : Error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

    static IndexError io(const std::filesystem::path& path, std::string_view os_error);
    static IndexError yaml_parse(const std::filesystem::path& path, std::string_view reader_message);
    static IndexError duplicate(std::string_view kind_word, std::string_view name, const std::filesystem::path& second);
    static IndexError not_a_directory(const std::filesystem::path& path);
    static IndexError canonical_serialization(std::string_view message);

private:
    Kind kind_;
};

// A path as text, invalid UTF-8 shown as U+FFFD.
std::string display_path(const std::filesystem::path& path);

}  // namespace varnoth::zolan_index
