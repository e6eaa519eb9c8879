// The zip container of the workbooks (xlsx, xlsm, xlsb, ods): opening the archive, reading a
// part in pieces or whole, and finding the part a workbook relationship points to.
#pragma once
#include <zip.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace varnoth::embedded {

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using Zip = std::unique_ptr<zip_t, ZipCloser>;

// Throws Error "Excel error: {libzip's text}" when the file is not a readable zip.
Zip open_zip(const std::filesystem::path& path);

// One part, read from its start in pieces of what the entry holds (the size its headers claim is
// not trusted).
class ZipPart {
public:
    // nullopt when the archive has no such part. Throws Error "Excel error: ..." when it cannot be
    // opened.
    static std::optional<ZipPart> open(zip_t* z, const std::string& name);

    // Fills up to `size` bytes of `into`, returning how many; 0 at the end. Throws Error
    // "Excel error: cannot read {name}: ..." on a damaged entry.
    size_t read(char* into, size_t size);
    const std::string& name() const { return name_; }

private:
    struct Closer {
        void operator()(zip_file_t* f) const { zip_fclose(f); }
    };
    ZipPart(std::string name, zip_file_t* file) : name_(std::move(name)), file_(file) {}
    std::string name_;
    std::unique_ptr<zip_file_t, Closer> file_;
};

// The whole part (xlsb's binary parts); nullopt when it is missing. Throws Error "Excel error: ..."
// when it cannot be read whole or holds more than kMaxPartBytes.
std::optional<std::string> read_entry(zip_t* z, const std::string& name);

// The part that relationship `rel_id` of `rels_part` (e.g. "xl/_rels/workbook.xml.rels") targets,
// as a path inside the archive: "xl/" + target, or the target without its leading "/" when it is
// absolute. `fallback` (relative to "xl/") when the relationship cannot be found.
std::string workbook_part(zip_t* z, const std::string& rels_part, const std::string& rel_id,
                          const std::string& fallback);

}  // namespace varnoth::embedded
