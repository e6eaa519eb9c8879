// What DuckDB's JSON reader would have to take on from a file, read in pieces before the reader
// sees it: how deep arrays and objects nest (its detection and its reading recurse once a level),
// how many distinct key paths the objects use (detection keeps a node for each, and merging a
// million of them holds a mount for minutes), and how many distinct keys one place holds when
// their values are of different kinds (detection makes each a column; keys whose values are all
// of one kind become a map). The text need not be valid JSON: brackets and colons inside strings
// do not count, and a scan can go on where it stopped when the file grew.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace varnoth::embedded {

class JsonShapeScan {
public:
    // Reading stops once nesting passes `max_depth`; key paths are counted up to one past
    // `max_key_paths`.
    JsonShapeScan(size_t max_depth, size_t max_key_paths);

    // Reads the next piece of the text; false once nesting passed its limit (the rest is not read).
    bool read(std::string_view piece) {
        const bool more = read_piece(piece);
        read_bytes_ += piece.size();
        return more;
    }

    size_t deepest() const { return deepest_; }       // at most max_depth + 1
    size_t key_paths() const { return key_count_; }   // at most max_key_paths + 1
    // The most distinct keys one place (one key path's object) holds among places whose first
    // values are of more than one kind (text, number, boolean, array, object; null goes with any).
    size_t widest_mixed() const { return widest_mixed_; }
    // The most distinct keys one place holds, whatever the kinds of their values.
    size_t widest_place() const { return widest_place_; }
    // The most bytes between two line breaks outside every array, object and string: no
    // top-level value (a line's record) is longer, so a reader never holds more of it at once.
    uint64_t longest_record() const { return std::max(longest_record_, read_bytes_ - record_start_); }
    bool past_depth() const { return deepest_ > max_depth_; }
    bool past_key_paths() const { return key_count_ > max_key_paths_; }
    // Memory the scan holds for the key paths and places it has seen.
    size_t held_bytes() const {
        return keys_.size() * sizeof(uint64_t) + places_.size() * (sizeof(uint64_t) + sizeof(Place) + 2 * sizeof(void*)) +
               open_.capacity() * sizeof(uint64_t);
    }

private:
    bool read_piece(std::string_view piece);
    void open(bool object);
    void close();
    // The string that just ended was a key: its hash, from the piece or from the bytes held.
    void key_seen(const char* start, const char* end);
    void hold_string(const char* start, const char* end);
    bool insert_key_path(uint64_t path);
    void value_kind_seen(char first);

    size_t max_depth_;
    size_t max_key_paths_;
    uint64_t read_bytes_ = 0;  // before the piece being read
    uint64_t record_start_ = 0;
    uint64_t longest_record_ = 0;
    size_t deepest_ = 0;
    // Each open container: the hash of its path, the low bit telling an object from an array.
    std::vector<uint64_t> open_;
    uint64_t value_path_ = 0;  // the path of the next value in the innermost object
    bool in_string_ = false;
    bool escaped_ = false;       // the last byte read inside a string was an unpaired backslash
    bool after_string_ = false;  // nothing but spaces since a string ended
    // A string that did not end in the piece it began in, or one whose colon may come in the next
    // piece: its first bytes (keys past them are told apart by their length) and its length.
    std::string held_;
    uint64_t held_length_ = 0;
    bool held_ends_ = false;  // held_ is the whole last string
    struct Recent {
        uint64_t parent = 0, key = 0, path = 0;
    };
    static constexpr size_t kRecentKeys = 256;
    std::vector<Recent> recent_ = std::vector<Recent>(kRecentKeys);
    // A new key path's value, whose kind its first byte tells.
    bool awaiting_kind_ = false;
    uint64_t awaiting_parent_ = 0;
    struct Place {
        size_t keys = 0;
        uint8_t kinds = 0;  // a bit for each kind of value met first under one of its keys
    };
    std::unordered_map<uint64_t, Place> places_;  // by the key path of the object
    size_t widest_mixed_ = 0;
    size_t widest_place_ = 0;
    // Distinct key paths as an open-addressing set of hashes (0 marks an empty slot).
    std::vector<uint64_t> keys_;
    size_t key_count_ = 0;
};

}  // namespace varnoth::embedded
