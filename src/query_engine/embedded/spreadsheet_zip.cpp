#include "query_engine/embedded/spreadsheet_zip.hpp"

#include "common/error.hpp"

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

std::optional<std::string> read_entry(zip_t* z, const std::string& name) {
    zip_stat_t st;
    if (zip_stat(z, name.c_str(), 0, &st) != 0) return std::nullopt;
    zip_file_t* f = zip_fopen(z, name.c_str(), 0);
    if (!f) return std::nullopt;
    std::string data(st.size, '\0');
    zip_int64_t n = zip_fread(f, data.data(), st.size);
    zip_fclose(f);
    if (n < 0 || static_cast<zip_uint64_t>(n) != st.size) return std::nullopt;
    return data;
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
