#include "query_engine/embedded/spreadsheet_zip.hpp"

#include "common/error.hpp"
#include "query_engine/embedded/spreadsheet.hpp"

#include <pugixml.hpp>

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

namespace {

struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

}  // namespace

std::optional<std::string> read_entry(zip_t* z, const std::string& name) {
    const zip_int64_t index = zip_name_locate(z, name.c_str(), 0);
    if (index < 0) return std::nullopt;
    std::unique_ptr<zip_file_t, ZipFileCloser> f(zip_fopen_index(z, static_cast<zip_uint64_t>(index), 0));
    if (!f) throw Error("Excel error: cannot open " + name + ": " + zip_strerror(z));
    constexpr size_t kChunk = 1 << 20;
    std::string data;
    for (;;) {
        const size_t at = data.size();
        data.resize(at + kChunk);
        const zip_int64_t n = zip_fread(f.get(), data.data() + at, kChunk);
        if (n < 0) throw Error("Excel error: cannot read " + name + ": " + zip_file_strerror(f.get()));
        data.resize(at + static_cast<size_t>(n));
        if (data.size() > kMaxPartBytes)
            throw Error("Excel error: " + name + " holds more than the " + std::to_string(kMaxPartBytes) +
                        " bytes a part may have");
        if (n == 0) return data;
    }
}

std::string workbook_part(zip_t* z, const std::string& rels_part, const std::string& rel_id,
                          const std::string& fallback) {
    std::string target = fallback;
    if (auto rels_xml = read_entry(z, rels_part)) {
        pugi::xml_document rels;
        if (rels.load_buffer(rels_xml->data(), rels_xml->size()))
            for (auto rel : rels.document_element().children())
                if (rel_id == rel.attribute("Id").value()) target = rel.attribute("Target").value();
    }
    if (!target.empty() && target[0] == '/') return target.substr(1);
    return "xl/" + target;
}

}  // namespace varnoth::embedded
