#include "query_engine/embedded/avro_container.hpp"

#include "common/error.hpp"
#include "query_engine/embedded/avro_blocks.hpp"
#include "query_engine/embedded/avro_schema_check.hpp"
#include "query_engine/embedded/decoded_size_limit.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <istream>
#include <streambuf>

namespace varnoth::embedded {

namespace {

// A stream over bytes held elsewhere.
class BytesBuffer : public std::streambuf {
public:
    explicit BytesBuffer(std::string& bytes) { setg(bytes.data(), bytes.data(), bytes.data() + bytes.size()); }
};

// A stream over an open file, read in chunks.
class FileBuffer : public std::streambuf {
public:
    explicit FileBuffer(FILE* file) : file_(file) {}

private:
    int_type underflow() override {
        const size_t n = std::fread(chunk_, 1, sizeof chunk_, file_);
        if (n == 0) return traits_type::eof();
        setg(chunk_, chunk_, chunk_ + n);
        return traits_type::to_int_type(chunk_[0]);
    }
    FILE* file_;
    char chunk_[64 << 10];
};

// The writer schema of a container, read from its header by the library as its reader will.
class HeaderSchema {
public:
    explicit HeaderSchema(const std::string& text) {
        if (avro_schema_from_json_length(text.data(), text.size(), &schema_)) throw Error(avro_strerror());
    }
    ~HeaderSchema() { avro_schema_decref(schema_); }
    HeaderSchema(const HeaderSchema&) = delete;
    HeaderSchema& operator=(const HeaderSchema&) = delete;
    avro_schema_t get() const { return schema_; }

private:
    avro_schema_t schema_ = nullptr;
};

// Reads the header, checks its schema and walks every record of the `size` bytes in `in`, before
// the library reads any of it; returns the schema's text.
std::string checked_schema(std::istream& in, uint64_t size) {
    AvroHeader header = read_avro_header(in);
    if (std::string reason = misnamed_avro_schema(header.schema); !reason.empty())
        throw Error("the file's schema cannot be read: " + reason);
    const HeaderSchema schema(header.schema);
    if (std::string reason = unreadable_avro_schema(schema.get()); !reason.empty())
        throw Error("the file's schema cannot be read: " + reason);
    walk_avro_blocks(in, header, schema.get(), decoded_size_limit(size));
    return std::move(header.schema);
}

}  // namespace

AvroContainer::AvroContainer(const std::filesystem::path& path) {
    // One open file for the walk and the library, so both read the same bytes even if the file is
    // replaced meanwhile.
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) throw Error("cannot open the file");
    struct stat st {};
    try {
        if (fstat(fileno(file), &st) != 0) throw Error("cannot read the file's size");
        FileBuffer buffer(file);
        std::istream in(&buffer);
        schema_text_ = checked_schema(in, static_cast<uint64_t>(st.st_size));
        if (std::fseek(file, 0, SEEK_SET) != 0) throw Error("cannot read the file again");
    } catch (...) {
        std::fclose(file);
        throw;
    }
    if (avro_file_reader_fp(file, path.c_str(), 1, &reader_)) {  // closes the file, also on failure
        reader_ = nullptr;
        throw Error(avro_strerror());
    }
    start();
}

AvroContainer::AvroContainer(std::string bytes) : bytes_(std::move(bytes)) {
    if (bytes_.empty()) throw Error("the file is empty");
    BytesBuffer buffer(bytes_);
    std::istream in(&buffer);
    schema_text_ = checked_schema(in, bytes_.size());
    FILE* file = fmemopen(bytes_.data(), bytes_.size(), "rb");
    if (!file) throw Error("cannot open the bytes as a file");
    if (avro_file_reader_fp(file, "container", 1, &reader_)) {
        reader_ = nullptr;
        throw Error(avro_strerror());
    }
    start();
}

AvroContainer::~AvroContainer() { release(); }

void AvroContainer::start() {
    writer_ = avro_file_reader_get_writer_schema(reader_);  // a reference of our own
    iface_ = avro_generic_class_from_schema(writer_);
    if (iface_ && !avro_generic_value_new(iface_, &value_)) {
        has_value_ = true;
        return;
    }
    const std::string reason = avro_strerror();
    release();
    throw Error(reason);
}

avro_value_t* AvroContainer::next() {
    const int rc = avro_file_reader_read_value(reader_, &value_);
    if (rc == EOF) return nullptr;
    if (rc) throw Error(avro_strerror());
    return &value_;
}

void AvroContainer::release() {
    if (has_value_) avro_value_decref(&value_);
    if (iface_) avro_value_iface_decref(iface_);
    if (writer_) avro_schema_decref(writer_);
    if (reader_) avro_file_reader_close(reader_);
    has_value_ = false;
    iface_ = nullptr;
    writer_ = nullptr;
    reader_ = nullptr;
}

}  // namespace varnoth::embedded
