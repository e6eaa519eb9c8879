#include "query_engine/embedded/avro_container.hpp"

#include "common/error.hpp"
#include "query_engine/embedded/avro_blocks.hpp"
#include "query_engine/embedded/avro_schema_check.hpp"

#include <cstdio>
#include <fstream>
#include <streambuf>

namespace varnoth::embedded {

namespace {

// A stream over bytes held elsewhere.
class BytesBuffer : public std::streambuf {
public:
    explicit BytesBuffer(std::string& bytes) { setg(bytes.data(), bytes.data(), bytes.data() + bytes.size()); }
};

}  // namespace

AvroContainer::AvroContainer(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error("cannot open the file");
    schema_text_ = scan_avro_container(in).schema;
    if (avro_file_reader(path.c_str(), &reader_)) {
        reader_ = nullptr;
        throw Error(avro_strerror());
    }
    start();
}

AvroContainer::AvroContainer(std::string bytes) : bytes_(std::move(bytes)) {
    if (bytes_.empty()) throw Error("the file is empty");
    BytesBuffer buffer(bytes_);
    std::istream in(&buffer);
    schema_text_ = scan_avro_container(in).schema;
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
    std::string reason = unreadable_avro_schema(writer_);
    if (reason.empty()) {
        iface_ = avro_generic_class_from_schema(writer_);
        if (iface_ && !avro_generic_value_new(iface_, &value_)) {
            has_value_ = true;
            return;
        }
        reason = avro_strerror();
    } else {
        reason = "the file's schema cannot be read: " + reason;
    }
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
