#include "fakes/object_bytes.hpp"

#include <algorithm>
#include <regex>

namespace varnoth::fakes {

bool answer_object_bytes(const httplib::Request& request, const std::string& bytes, bool ignore_range,
                         httplib::Response& response) {
    static const std::regex range_pattern(R"(bytes=(\d+)-(\d+))");
    std::smatch m;
    const std::string range = request.get_header_value("Range");
    // httplib would cut the body to the Range once more after the handler; the fakes answer ranges
    // themselves so that they can also ignore them.
    const_cast<httplib::Request&>(request).ranges.clear();
    if (!ignore_range && std::regex_match(range, m, range_pattern)) {
        const size_t first = std::stoull(m[1].str());
        if (first >= bytes.size()) return false;
        const size_t last = std::min<size_t>(std::stoull(m[2].str()), bytes.size() - 1);
        response.status = 206;
        response.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                                 std::to_string(bytes.size()));
        response.set_content(bytes.substr(first, last - first + 1), "application/octet-stream");
        return true;
    }
    response.set_content(bytes, "application/octet-stream");
    return true;
}

}  // namespace varnoth::fakes
