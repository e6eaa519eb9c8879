// Reading the XML parts of the workbooks (xlsx, xlsm, ods) as a stream: the part is inflated in
// pieces and handed to libxml2's push parser, and the handler sees each element and text as it
// passes, so only what the handler keeps stays in memory, never the part or a tree of it.
//
// A part may not declare a document type (no workbook part has one): without it no entity can be
// defined, so none is expanded and nothing outside the part is read.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include <zip.h>

namespace varnoth::embedded {

// Bounds on what the reader itself holds or does for one part. Real parts nest some ten levels,
// a tag or comment of theirs is at most a few kilobytes (text between tags is read in pieces, so
// a long one is no token), and a sheet within the cell and text budgets (16,777,216 cells,
// 256 MiB of text) is written in well under 4 GiB of XML. libxml2 itself holds at most
// 10,000,000 bytes waiting for the end of a token; the token bound says so first, in words.
constexpr uint64_t kMaxXmlDepth = 100'000;
constexpr uint64_t kMaxXmlTokenBytes = uint64_t{1} << 23;  // 8 MiB: one tag, comment or instruction
constexpr uint64_t kMaxXmlPartBytes = uint64_t{1} << 32;   // 4 GiB of XML in one part

class XmlHandler {
public:
    virtual ~XmlHandler() = default;
    // `attributes` holds name, value, name, value, ..., nullptr; all are only valid during the call.
    virtual void start(std::string_view name, const char** attributes) = 0;
    virtual void end() = 0;
    // Text of the innermost open element, in one or more pieces.
    virtual void text(std::string_view piece) = 0;
};

// Streams part `name` of the archive through `handler`; false when the part is missing. What the
// handler throws comes out as it was. Throws Error "{refusal}{name} ..." when the part is not
// XML, declares a document type, or passes one of the bounds above.
bool read_xml_part(zip_t* z, const std::string& name, XmlHandler& handler,
                   const std::string& refusal = "Excel error: ");

// The value of attribute `name`, or nullptr.
const char* attribute(const char** attributes, std::string_view name);
// "x:row" -> "row".
std::string_view local_name(std::string_view name);

}  // namespace varnoth::embedded
