#include "common/redact.hpp"

namespace varnoth {

std::string redact_secret(std::string text, std::string_view secret) {
    if (secret.empty()) return text;
    for (size_t pos = text.find(secret); pos != std::string::npos; pos = text.find(secret, pos + kRedacted.size()))
        text.replace(pos, secret.size(), kRedacted);
    return text;
}

}  // namespace varnoth
