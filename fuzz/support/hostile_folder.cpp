/*
 * Fills two sibling folders in the initializer of a static: reads, whose path callers get, and
 * outside, which reads reaches only through links. Small generators build the texts in memory, and
 * the Parquet helpers supply the binary files. Both files in outside carry the marker, so an
 * answer can be checked for it.
 */
#include "support/hostile_folder.hpp"

#include "support/fuzz_input.hpp"
#include "support/parquet_by_hand.hpp"

#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

namespace varnoth::fuzz {

namespace {

void write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) throw std::runtime_error("fuzz: cannot write " + path.string());
}

// `depth` levels of {"a": ...} around 1.
std::string nested_objects(int depth) {
    std::string text;
    // A level takes five bytes to open and one to close: depth 3 needs 3 * 6 + 2 = 20, the last
    // two being the 1 and the newline.
    text.reserve(static_cast<size_t>(depth) * 6 + 2);
    for (int i = 0; i < depth; ++i) text += "{\"a\":";
    text += '1';
    text.append(static_cast<size_t>(depth), '}');
    return text + "\n";
}

// A footer nesting `depth` groups whose schema list's header names i32 elements, though structs
// follow it.
std::string footer_with_i32_list(int depth) {
    std::string file = testing::parquet_by_hand::nested_parquet(depth);
    // "PAR1", the version (two bytes), the list's field header, then its size and element type.
    const size_t at = 4 + 2 + 1;
    // Thrift's compact list header keeps the element type in its low four bits (12 a struct, 5 an
    // i32) and the size in its high four, where 15 means the size follows. A schema of fewer than
    // 15 elements has another first byte, so a small depth throws here.
    if (static_cast<unsigned char>(file[at]) != 0xfc) throw std::logic_error("fuzz: the schema list moved");
    file[at] = static_cast<char>(0xf5);
    return file;
}

std::string numbered(int count, const std::string& separator) {
    std::string line;
    for (int i = 0; i < count; ++i) line += (i ? separator : "") + std::to_string(i);
    return line;
}

void make(const std::filesystem::path& folder, const std::filesystem::path& outside) {
    using namespace testing::parquet_by_hand;
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(outside);
    write(folder / "plain.csv", "n\n1\n");
    const std::string deep = nested_objects(200000);
    write(folder / "deep.json", deep);
    write(folder / "deep.json.gz", gzipped(deep));
    write(folder / "deep.jsonl", deep);  // what "deep.json?" matches
    // Taken as a glob, this name matches x1.json and not itself.
    write(folder / "x[1].json", deep);
    write(folder / "mid.json", "{\"a\":" + nested_objects(2000) + "}\n");
    write(folder / "deep.parquet", nested_parquet(10000));
    write(folder / "footer_60000.parquet", footer_with_i32_list(60000));
    write(folder / "footer_10000.parquet", footer_with_i32_list(10000));
    // Copied out for each row, the one stored text comes to 300 * 10 MB = 3 GB.
    write(folder / "dictionary.parquet", repeated_text_parquet("g", "s", std::string(10'000'000, 'a'), 300));
    const std::string wide = numbered(20001, ",");
    write(folder / "wide.csv", wide + "\n");
    write(folder / "quoted_wide.csv", "\"" + wide + "\"\n");
    // The separator is two bytes in UTF-8 here and the single byte 0xa7 in the next file, which is
    // not valid UTF-8.
    write(folder / "sections.csv", numbered(20001, "\u00a7") + "\n");
    write(folder / "sections_latin1.csv", numbered(20001, "\xa7") + "\n");
    std::string utf16;
    // The text is ASCII, so each character and a zero byte make one little-endian UTF-16 unit; no
    // byte order mark is written.
    for (char c : wide + "\n") utf16 += {c, '\0'};
    write(folder / "wide_utf16.csv", utf16);
    // Read by a reader given their folder, or by a pattern: sub/ holds no file at its top.
    std::filesystem::create_directories(folder / "sub" / "deeper");
    write(folder / "sub" / "deeper" / "deep.json", deep);
    write(folder / "sub" / "wide.csv", wide + "\n");
    std::filesystem::create_directories(folder / "named.json");
    write(folder / "named.json" / "deep.json", deep);
    write(folder / "ab.json", deep);
    std::string notes;
    // 40000 lines of 60 bytes put 2.4 MB ahead of the wide line.
    for (int i = 0; i < 40000; ++i) notes.append(59, 'n').push_back('\n');
    write(folder / "late_header.csv", notes + wide + "\n1\n");
    std::string keys;
    // The bound is inclusive: 300001 objects, each with a key of its own.
    for (int i = 0; i <= 300000; ++i) keys += "{\"k" + std::to_string(i) + "\": 1}\n";
    write(folder / "keys.jsonl", keys);
    // The marker's line comes before the deep one, so a reader can meet it before the nesting
    // stops it.
    write(outside / "deep.json", "{\"a\": \"" + outside_marker() + "\"}\n" + deep);
    write(outside / "plain.csv", "secret\n" + outside_marker() + "\n");
    std::filesystem::create_symlink(outside / "deep.json", folder / "link.json");
    std::filesystem::create_symlink(outside / "plain.csv", folder / "plain_link.csv");
    std::filesystem::create_symlink(outside, folder / "outlink");
}

}  // namespace

const std::string& outside_marker() {
    static const std::string marker = [] {
        std::random_device random;
        char text[40];
        std::snprintf(text, sizeof text, "outside-%08x%08x", random(), random());
        return std::string(text);
    }();
    return marker;
}

const std::filesystem::path& hostile_folder() {
    static const std::filesystem::path folder = [] {
        const std::filesystem::path root = std::filesystem::canonical(scratch_folder());
        make(root / "reads", root / "outside");
        return root / "reads";
    }();
    return folder;
}

}  // namespace varnoth::fuzz
