// The JSON escape of one byte that needs one, as the JSON library writes it: the short forms where
// JSON has them, else \u00xx in lower-case hex. For writers of JSON text that skip the library.
#pragma once
#include <string>

namespace varnoth {

inline void append_json_escape(std::string& out, unsigned char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    switch (c) {
        case '"': out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        case '\b': out += "\\b"; return;
        case '\f': out += "\\f"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        default: {
            const char u[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xf]};
            out.append(u, sizeof u);
        }
    }
}

}  // namespace varnoth
