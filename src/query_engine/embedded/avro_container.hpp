// An Avro object container opened with Avro C, from a file or from bytes in memory, read one
// record at a time into one reusable value of the file's own (writer) schema. Its schema is
// checked (avro_schema_check.hpp), and every block and record walked (avro_blocks.hpp) within
// what the file may decode to (decoded_size_limit.hpp), before the library reads any of it.
#pragma once
#include <avro.h>

#include <filesystem>
#include <string>

namespace varnoth::embedded {

class AvroContainer {
public:
    // Open the container; throw Error with the library's reason, or why its schema or data cannot
    // be read.
    explicit AvroContainer(const std::filesystem::path& path);
    explicit AvroContainer(std::string bytes);
    ~AvroContainer();
    AvroContainer(const AvroContainer&) = delete;
    AvroContainer& operator=(const AvroContainer&) = delete;

    // The schema as the header writes it, the one the library reads.
    const std::string& schema_text() const { return schema_text_; }

    // The next record, or nullptr after the last; throws Error with the library's reason.
    avro_value_t* next();

private:
    void start();
    void release();

    std::string bytes_;  // read lazily by the library
    std::string schema_text_;
    avro_file_reader_t reader_ = nullptr;
    avro_schema_t writer_ = nullptr;
    avro_value_iface_t* iface_ = nullptr;
    avro_value_t value_{};
    bool has_value_ = false;
};

}  // namespace varnoth::embedded
