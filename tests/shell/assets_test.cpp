/*
 * Checks how request paths are answered from a table of brotli-compressed files, and how those
 * files are unpacked and given a content type. The path rules run on a small table that a fixture
 * compresses itself, so each answer can be compared with known plain text. Decompression and
 * content types are then tested through their free functions. The last test walks the web build on
 * disk and holds the executable's own table against it, so that directory must exist when it runs.
 */
#include "shell/assets.hpp"

#include "common/error.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace varnoth::shell {
namespace {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string compress(const std::string& plain) {
    std::string out(BrotliEncoderMaxCompressedSize(plain.size()) + 16, '\0');
    // size goes in as the buffer's capacity and comes back as the number of bytes written; without
    // the resize below, the padding would count as part of the stream.
    size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                                      reinterpret_cast<const uint8_t*>(plain.data()), &size,
                                      reinterpret_cast<uint8_t*>(out.data())));
    out.resize(size);
    return out;
}

// A small table standing in for a web build.
struct Fixture {
    // paths and plain run in parallel: index i in one belongs to index i in the other, and packed
    // follows the same order.
    std::vector<std::string> paths{"/index.html", "/settings.html", "/docs/index.html", "/assets/app-1a2b.js"};
    std::vector<std::string> plain{"<!doctype html>page", "settings page", "docs page", "console.log(1)"};
    std::vector<std::string> packed;
    std::vector<EmbeddedAsset> entries;

    Fixture() {
        for (const auto& p : plain) packed.push_back(compress(p));
        // The entries hold pointers into paths and packed, so they are built only once packed has
        // stopped growing; a reallocation could leave earlier pointers dangling.
        for (size_t i = 0; i < paths.size(); ++i)
            entries.push_back({paths[i].c_str(), reinterpret_cast<const unsigned char*>(packed[i].data()),
                               packed[i].size(), plain[i].size()});
    }
};

TEST(AssetTable, RequestPathsFallBackInOrderAndEndOnThePage) {
    Fixture f;
    AssetTable table(f.entries);
    // An exact path wins, /settings finds /settings.html and /docs finds /docs/index.html. A path
    // that matches nothing gets /index.html, and case counts, so /Settings ends there too.
    struct Case {
        const char* request;
        const char* answered_by;
    } cases[] = {
        {"/index.html", "/index.html"},
        {"/", "/index.html"},
        {"/settings", "/settings.html"},
        {"/docs", "/docs/index.html"},
        {"/assets/app-1a2b.js", "/assets/app-1a2b.js"},
        {"/assets/missing.js", "/index.html"},
        {"/workspaces/42/edit", "/index.html"},
        {"/INDEX.HTML", "/index.html"},
        {"/Settings", "/index.html"},
        {"/assets/APP-1a2b.js", "/index.html"},
        {"", "/index.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        AssetResponse r = table.answer(c.request);
        EXPECT_EQ(r.path, c.answered_by);
        // answered_by has to be one of the fixture's paths, otherwise i would be one past the end
        // of plain.
        const auto i = std::find(f.paths.begin(), f.paths.end(), c.answered_by) - f.paths.begin();
        EXPECT_EQ(r.body, f.plain[i]);
    }
    // Unlike answer(), find() has no fallback: a path in the wrong case is simply absent.
    EXPECT_EQ(table.find("/Index.html"), nullptr);
}

TEST(AssetTable, WithoutAPageNothingAnswers) {
    Fixture f;
    // Skipping three entries leaves only the script, so there is no /index.html to fall back on.
    AssetTable table(std::span(f.entries).subspan(3));
    EXPECT_EQ(table.resolve("/"), nullptr);
    EXPECT_THROW(table.answer("/"), Error);
}

TEST(AssetTable, CorruptOrMisSizedStreamsAreErrors) {
    const std::string plain = "hello hello hello";
    const std::string packed = compress(plain);
    const auto* data = reinterpret_cast<const unsigned char*>(packed.data());
    EXPECT_EQ(brotli_decompress(data, packed.size(), plain.size()), plain);
    // The declared size must match exactly: the text has 17 bytes, so both 16 and 18 are errors.
    EXPECT_THROW(brotli_decompress(data, packed.size(), plain.size() - 1), Error);
    EXPECT_THROW(brotli_decompress(data, packed.size(), plain.size() + 1), Error);
    EXPECT_THROW(brotli_decompress(data, packed.size() / 2, plain.size()), Error);
    const std::string garbage = "not brotli at all";
    EXPECT_THROW(brotli_decompress(reinterpret_cast<const unsigned char*>(garbage.data()), garbage.size(), 5), Error);
    const std::string empty = compress("");
    EXPECT_EQ(brotli_decompress(reinterpret_cast<const unsigned char*>(empty.data()), empty.size(), 0), "");
}

TEST(ContentType, ByExtension) {
    // The extension is matched in lower case only, and the dot in /assets.d/readme belongs to a
    // directory, so neither that path nor /file.JS gets a specific type.
    struct Case {
        const char* path;
        const char* type;
    } cases[] = {
        {"/index.html", "text/html"},
        {"/assets/index-DwJm8Cc-.js", "text/javascript"},
        {"/assets/index-C63zyjIF.css", "text/css"},
        {"/zolan-logo.svg", "image/svg+xml"},
        {"/assets/inter-latin-400-normal.woff2", "font/woff2"},
        {"/assets/inter-latin-400-normal.woff", "font/woff"},
        {"/vite.png", "image/png"},
        {"/file.JS", "application/octet-stream"},
        {"/assets.d/readme", "application/octet-stream"},
        {"/noext", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

// The executable's own table holds exactly the web build, byte for byte.
TEST(EmbeddedAssets, EveryBuiltFileDecompressesToItsOriginalBytes) {
    const std::filesystem::path dist = VARNOTH_WEB_DIST;
    size_t files_on_disk = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dist)) {
        if (!entry.is_regular_file()) continue;
        ++files_on_disk;
        // Turns a file's place under dist into its request path: dist/assets/a.js becomes
        // /assets/a.js.
        const std::string path = "/" + entry.path().lexically_relative(dist).generic_string();
        SCOPED_TRACE(path);
        const EmbeddedAsset* asset = app_assets().find(path);
        ASSERT_NE(asset, nullptr);
        // Tiny or already compressed files may grow a little under brotli, so up to 15 extra bytes
        // are allowed.
        EXPECT_LT(asset->compressed_size, asset->plain_size + 16);
        EXPECT_EQ(brotli_decompress(asset->data, asset->compressed_size, asset->plain_size), read_file(entry.path()));
    }
    // The loop shows that each file on disk is in the table; equal counts show that the table has
    // no further entries.
    EXPECT_EQ(embedded_assets().size(), files_on_disk);

    const AssetResponse page = app_assets().answer("/");
    EXPECT_EQ(page.content_type, "text/html");
    EXPECT_NE(page.body.find("<title>Varnoth — enterprise data operator</title>"), std::string::npos);
    EXPECT_NE(page.body.find("Content-Security-Policy"), std::string::npos);
    EXPECT_EQ(app_assets().answer("/zolan-logo.svg").content_type, "image/svg+xml");
}

}  // namespace
}  // namespace varnoth::shell
