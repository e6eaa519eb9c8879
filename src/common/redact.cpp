/*
 * Masks secrets in a text and, for excerpts, shortens what remains, passing the string from step
 * to step by move.
 */
#include "common/redact.hpp"

#include "common/unicode_text.hpp"

#include <algorithm>

namespace varnoth {

std::string redact_secret(std::string text, std::string_view secret) {
    if (secret.empty()) return text;
    // The search resumes after the inserted mask: a secret such as "*" would otherwise match
    // inside the mask and the loop would never end.
    for (size_t pos = text.find(secret); pos != std::string::npos; pos = text.find(secret, pos + kRedacted.size()))
        text.replace(pos, secret.size(), kRedacted);
    return text;
}

std::string redact_secrets(std::string text, const std::vector<std::string>& secrets) {
    std::vector<std::string_view> longest_first(secrets.begin(), secrets.end());
    std::sort(longest_first.begin(), longest_first.end(),
              [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
    for (std::string_view secret : longest_first) text = redact_secret(std::move(text), secret);
    return text;
}

std::string answer_excerpt(std::string text, const std::vector<std::string>& secrets, size_t max_bytes) {
    text = redact_secrets(std::move(text), secrets);
    if (text.size() <= max_bytes) return text;
    // Taken after masking, so the reported size can differ from the size of the text passed in.
    const size_t whole = text.size();
    text.resize(text::utf8_prefix(text, max_bytes).size());
    return text + " … [" + std::to_string(whole) + " bytes in all]";
}

}  // namespace varnoth
