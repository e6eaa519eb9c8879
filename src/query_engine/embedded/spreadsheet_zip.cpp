#include "query_engine/embedded/spreadsheet_zip.hpp"

#include "common/error.hpp"
#include "query_engine/embedded/spreadsheet.hpp"
#include "query_engine/embedded/spreadsheet_xml.hpp"

namespace varnoth::embedded {

Zip open_zip(const std::filesystem::path& path) {
    int code = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!z) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw Error("Excel error: " + text);
    }
    return Zip(z);
}

std::optional<ZipPart> ZipPart::open(zip_t* z, const std::string& name) {
    const zip_int64_t index = zip_name_locate(z, name.c_str(), 0);
    if (index < 0) return std::nullopt;
    zip_file_t* file = zip_fopen_index(z, static_cast<zip_uint64_t>(index), 0);
    if (!file) throw Error("Excel error: cannot open " + name + ": " + zip_strerror(z));
    return ZipPart(name, file);
}

size_t ZipPart::read(char* into, size_t size) {
    const zip_int64_t n = zip_fread(file_.get(), into, size);
    if (n < 0) throw Error("Excel error: cannot read " + name_ + ": " + zip_file_strerror(file_.get()));
    return static_cast<size_t>(n);
}

std::optional<std::string> read_entry(zip_t* z, const std::string& name) {
    std::optional<ZipPart> part = ZipPart::open(z, name);
    if (!part) return std::nullopt;
    constexpr size_t kChunk = 1 << 20;
    std::string data;
    for (;;) {
        const size_t at = data.size();
        data.resize(at + kChunk);
        const size_t n = part->read(data.data() + at, kChunk);
        data.resize(at + n);
        if (data.size() > kMaxPartBytes)
            throw Error("Excel error: " + name + " holds more than the " + std::to_string(kMaxPartBytes) +
                        " bytes a part may have");
        if (n == 0) return data;
    }
}

namespace {

// The Target of the last child of the root whose Id is the one asked for.
class RelationshipTarget final : public XmlHandler {
public:
    explicit RelationshipTarget(const std::string& id) : id_(id) {}
    void start(std::string_view, const char** attributes) override {
        if (++depth_ != 2) return;
        const char* id = attribute(attributes, "Id");
        const char* target = attribute(attributes, "Target");
        if (id && id_ == id) found = target ? target : "";
    }
    void end() override { --depth_; }
    void text(std::string_view) override {}

    std::optional<std::string> found;

private:
    const std::string& id_;
    int depth_ = 0;
};

}  // namespace

std::string workbook_part(zip_t* z, const std::string& rels_part, const std::string& rel_id,
                          const std::string& fallback) {
    RelationshipTarget rels(rel_id);
    read_xml_part(z, rels_part, rels);
    const std::string target = rels.found.value_or(fallback);
    if (!target.empty() && target[0] == '/') return target.substr(1);
    return "xl/" + target;
}

}  // namespace varnoth::embedded
