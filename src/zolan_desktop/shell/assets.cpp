/*
 * Finds the stored file for a request path, names its media type and unpacks it. The table is an
 * index of pointers into the embedded array, so lookups copy no file data and each answer
 * decompresses its file afresh. A path without a file of its own falls back to the start page,
 * which lets the page handle its own routes.
 */
#include "shell/assets.hpp"

#include "common/error.hpp"

#include <brotli/decode.h>

#include <array>
#include <utility>

namespace varnoth::shell {

// Keys and values point into the caller's array, which must outlive the table. When a path occurs
// twice, emplace keeps the first entry.
AssetTable::AssetTable(std::span<const EmbeddedAsset> assets) {
    by_path_.reserve(assets.size());
    for (const auto& asset : assets) by_path_.emplace(asset.path, &asset);
}

const EmbeddedAsset* AssetTable::find(std::string_view path) const {
    auto it = by_path_.find(path);
    return it == by_path_.end() ? nullptr : it->second;
}

const EmbeddedAsset* AssetTable::resolve(std::string_view request_path) const {
    const std::string path(request_path);
    // "/docs" tries "/docs", "/docs.html" and "/docs/index.html" in that order.
    for (const std::string& candidate : {path, path + ".html", path + "/index.html"}) {
        if (const EmbeddedAsset* asset = find(candidate)) return asset;
    }
    return find("/index.html");
}

AssetResponse AssetTable::answer(std::string_view request_path) const {
    const EmbeddedAsset* asset = resolve(request_path);
    if (!asset) throw Error("no embedded page answers \"" + std::string(request_path) + "\"");
    // The type follows the stored path, not the requested one: "/docs" answered by "/docs.html" is
    // sent as text/html.
    return {asset->path, std::string(content_type_for(asset->path)),
            brotli_decompress(asset->data, asset->compressed_size, asset->plain_size)};
}

const AssetTable& app_assets() {
    static const AssetTable table(embedded_assets());
    return table;
}

std::string_view content_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kTypes{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".css", "text/css"},
        {".svg", "image/svg+xml"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".png", "image/png"},
        {".json", "application/json"},
        {".ico", "image/x-icon"},
    }};
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    // A dot before the last slash belongs to a directory: in "/v1.2/readme" the dot is at 3 and
    // the slash at 5, so there is no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
        return "application/octet-stream";
    }
    const std::string_view extension = path.substr(dot);
    for (const auto& [ext, type] : kTypes) {
        if (ext == extension) return type;
    }
    return "application/octet-stream";
}

std::string brotli_decompress(const unsigned char* data, size_t size, size_t plain_size) {
    std::string out(plain_size, '\0');
    // Goes in as the room available and comes back as the bytes written. A longer stream fails in
    // the decoder; a shorter one is caught by the size check below.
    size_t decoded = plain_size;
    auto* target = reinterpret_cast<uint8_t*>(out.data());
    if (BrotliDecoderDecompress(size, data, &decoded, target) != BROTLI_DECODER_RESULT_SUCCESS) {
        throw Error("embedded asset is not a valid Brotli stream of " + std::to_string(plain_size) + " bytes");
    }
    if (decoded != plain_size) {
        throw Error("embedded asset decompressed to " + std::to_string(decoded) + " bytes, expected " +
                    std::to_string(plain_size));
    }
    return out;
}

}  // namespace varnoth::shell
