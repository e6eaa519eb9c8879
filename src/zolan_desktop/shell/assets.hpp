// The web application's built files, compiled into the executable as Brotli streams, and how a
// request path of the app:// scheme is answered from them.
#pragma once
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace varnoth::shell {

// One stored file: its request path ("/index.html", "/assets/index-....js") and its bytes as one
// bare Brotli stream.
struct EmbeddedAsset {
    const char* path;
    const unsigned char* data;
    size_t compressed_size;
    size_t plain_size;
};

// The table generated from the web build (embedded_assets.cpp).
std::span<const EmbeddedAsset> embedded_assets();

struct AssetResponse {
    std::string path;          // the stored path that answered
    std::string content_type;  // by the stored file's extension
    std::string body;          // the plain bytes
};

class AssetTable {
public:
    explicit AssetTable(std::span<const EmbeddedAsset> assets);

    // Exact, case-sensitive lookup; null when the path is not stored.
    const EmbeddedAsset* find(std::string_view path) const;

    // The entry that answers a request path: the exact path, then path + ".html", then
    // path + "/index.html", then "/index.html" (so an unknown path shows the application).
    // Null only when the table holds no page at all.
    const EmbeddedAsset* resolve(std::string_view request_path) const;

    // resolve() plus decompression. Throws varnoth::Error when nothing answers or a stored stream
    // is corrupt.
    AssetResponse answer(std::string_view request_path) const;

private:
    std::unordered_map<std::string_view, const EmbeddedAsset*> by_path_;
};

// The table of the executable's own assets.
const AssetTable& app_assets();

// "text/html", "text/javascript", ... by the path's extension; "application/octet-stream" when
// the extension is unknown.
std::string_view content_type_for(std::string_view path);

// Decompresses one bare Brotli stream whose plain size is known. Throws varnoth::Error when the
// stream is corrupt or its size differs.
std::string brotli_decompress(const unsigned char* data, size_t size, size_t plain_size);

}  // namespace varnoth::shell
