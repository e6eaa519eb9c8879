/*
 * Splits the text into lines in one pass and files each key under the latest header, the only
 * state being that section name. The first malformed line throws, so a caller gets either the
 * whole document or none of it.
 */
#include "identity/ini.hpp"

#include "common/unicode_text.hpp"

namespace varnoth {

IniDocument parse_ini(std::string_view text) {
    IniDocument doc;
    std::string section;
    size_t line_no = 0;
    // The bound includes size(), so empty text, or text after a final newline, gives one last
    // empty line that is skipped.
    for (size_t pos = 0; pos <= text.size();) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text::trim(text.substr(pos, end - pos));
        pos = end + 1;
        ++line_no;
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[') {
            if (line.back() != ']')
                throw IniError("line " + std::to_string(line_no) + ": section header is missing its closing ']'");
            section = std::string(text::trim(line.substr(1, line.size() - 2)));
            // Indexing alone creates the section, so a header without keys still appears; a
            // repeated header adds to the earlier section.
            doc[section];
            continue;
        }
        // The first separator of either kind wins: "a=b:c" gives key "a" and value "b:c".
        const size_t sep = line.find_first_of("=:");
        if (sep == std::string_view::npos)
            throw IniError("line " + std::to_string(line_no) + ": expected `key = value`");
        std::string key(text::trim(line.substr(0, sep)));
        if (key.empty()) throw IniError("line " + std::to_string(line_no) + ": a value without a key");
        doc[section][key] = std::string(text::trim(line.substr(sep + 1)));
    }
    return doc;
}

}  // namespace varnoth
