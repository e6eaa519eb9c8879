#include "query_engine/embedded/json_shape.hpp"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <array>
#include <cstring>

namespace varnoth::embedded {
namespace {

constexpr uint64_t kRootPath = 0x9e3779b97f4a7c15ULL;
constexpr uint64_t kElementTag = 0xc2b2ae3d27d4eb4fULL;
// Keys longer than this are told apart by their start and their length only.
constexpr size_t kMaxHeldKeyBytes = 4096;

uint64_t mix64(uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    return x ^ (x >> 33);
}

uint64_t mix(uint64_t parent, uint64_t child) { return mix64(parent ^ mix64(child + 0x632be59bd9b4e019ULL)); }

template <class T>
uint64_t load(const char* at) {
    T v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

// A key's hash from its first `held` bytes and its whole `length`. Most keys are short: their
// bytes are read in two overlapping loads, as xxHash reads short inputs.
uint64_t key_hash(const char* bytes, size_t held, uint64_t length) {
    if (length <= 16) {
        uint64_t a = 0, b = 0;
        if (held >= 8) {
            a = load<uint64_t>(bytes);
            b = load<uint64_t>(bytes + held - 8);
        } else if (held >= 4) {
            a = load<uint32_t>(bytes);
            b = load<uint32_t>(bytes + held - 4);
        } else if (held > 0) {
            a = static_cast<unsigned char>(bytes[0]) | static_cast<unsigned char>(bytes[held / 2]) << 8 |
                static_cast<unsigned char>(bytes[held - 1]) << 16;
        }
        return mix64(mix64(a + length * 0x9e3779b97f4a7c15ULL) ^ b);
    }
    return XXH3_64bits(bytes, std::min<size_t>(held, kMaxHeldKeyBytes)) + length;
}

// Bytes that matter outside strings, and the spaces between a key and its colon.
constexpr std::array<bool, 256> kStructural = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : std::string_view("\"{}[]:")) t[c] = true;
    return t;
}();
constexpr std::array<bool, 256> kSpace = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : std::string_view(" \n\r\t")) t[c] = true;
    return t;
}();

// The run of backslashes just before `at`, counting those that ended the previous piece
// (`escaped_before`) when the run reaches back to `start`: odd when the byte at `at` is escaped.
bool odd_backslashes_before(const char* start, const char* at, bool escaped_before) {
    size_t run = 0;
    const char* p = at;
    while (p > start && p[-1] == '\\') --p, ++run;
    if (p == start && escaped_before) ++run;
    return run % 2 == 1;
}

// The closing quote of a string whose text starts at `p`, or nullptr when the piece ends first.
// Most strings are short: a plain loop finds their end sooner than a call would.
const char* closing_quote(const char* p, const char* end, bool escaped_before) {
    const char* const start = p;
    const char* quick_end = end - p > 32 ? p + 32 : end;
    while (p < quick_end && *p != '"') ++p;
    if (p == quick_end) p = static_cast<const char*>(std::memchr(p, '"', static_cast<size_t>(end - p)));
    while (p && odd_backslashes_before(start, p, escaped_before))
        p = static_cast<const char*>(std::memchr(p + 1, '"', static_cast<size_t>(end - p - 1)));
    return p;
}

}  // namespace

JsonShapeScan::JsonShapeScan(size_t max_depth, size_t max_key_paths)
    : max_depth_(max_depth), max_key_paths_(max_key_paths) {
    open_.reserve(64);
}

bool JsonShapeScan::read_piece(std::string_view piece) {
    if (past_depth()) return false;
    const char* p = piece.data();
    const char* const end = p + piece.size();
    // The last string that ended in this piece, while only spaces follow it.
    const char* string_start = nullptr;
    const char* string_end = nullptr;
    if (in_string_) {
        const char* quote = closing_quote(p, end, escaped_);
        if (!quote) {
            escaped_ = odd_backslashes_before(p, end, escaped_);
            hold_string(p, end);
            return true;
        }
        hold_string(p, quote);
        held_ends_ = true;
        in_string_ = escaped_ = false;
        after_string_ = true;
        p = quote + 1;
    }
    while (p < end) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (!kStructural[c]) {
            if (!kSpace[c]) {
                after_string_ = false;
                if (awaiting_kind_) value_kind_seen(static_cast<char>(c));
            } else if (c == '\n' && open_.empty()) {
                const uint64_t at = read_bytes_ + static_cast<uint64_t>(p - piece.data());
                longest_record_ = std::max(longest_record_, at - record_start_);
                record_start_ = at + 1;
            }
            ++p;
            continue;
        }
        if (awaiting_kind_ && c != ':') value_kind_seen(static_cast<char>(c));
        if (c == ':') {
            if (after_string_ && !open_.empty() && (open_.back() & 1)) {
                key_seen(string_start, string_end);
            }
            after_string_ = false;
            ++p;
            continue;
        }
        after_string_ = false;
        if (c == '"') {
            held_.clear();
            held_length_ = 0;
            held_ends_ = false;
            const char* quote = closing_quote(p + 1, end, false);
            if (!quote) {
                in_string_ = true;
                escaped_ = odd_backslashes_before(p + 1, end, false);
                hold_string(p + 1, end);
                return true;
            }
            string_start = p + 1;
            string_end = quote;
            after_string_ = true;
            p = quote + 1;
            continue;
        }
        if (c == '{' || c == '[') {
            open(c == '{');
            if (past_depth()) return false;
        } else {
            close();
        }
        ++p;
    }
    // A string right at the end of the piece may be a key whose colon comes in the next.
    if (after_string_ && string_start) {
        hold_string(string_start, string_end);
        held_ends_ = true;
    }
    return true;
}

void JsonShapeScan::open(bool object) {
    uint64_t path = kRootPath;
    if (!open_.empty()) path = (open_.back() & 1) ? value_path_ : mix(open_.back(), kElementTag);
    open_.push_back((path & ~uint64_t{1}) | (object ? 1 : 0));
    if (open_.size() > deepest_) deepest_ = open_.size();
}

void JsonShapeScan::close() {
    if (!open_.empty()) open_.pop_back();
}

void JsonShapeScan::hold_string(const char* start, const char* end) {
    const size_t length = static_cast<size_t>(end - start);
    if (held_.size() < kMaxHeldKeyBytes) held_.append(start, std::min(length, kMaxHeldKeyBytes - held_.size()));
    held_length_ += length;
}

void JsonShapeScan::key_seen(const char* start, const char* end) {
    uint64_t hash;
    if (start) {
        const size_t length = static_cast<size_t>(end - start);
        hash = key_hash(start, length, length);
    } else {
        if (!held_ends_) return;
        hash = key_hash(held_.data(), held_.size(), held_length_);
    }
    // Records repeat their keys: a key met under the same parent lately is known already.
    Recent& recent = recent_[(hash ^ open_.back()) & (kRecentKeys - 1)];
    if (recent.parent == open_.back() && recent.key == hash) {
        value_path_ = recent.path;
        return;
    }
    value_path_ = mix(open_.back(), hash);
    recent = {open_.back(), hash, value_path_};
    if (!past_key_paths() && insert_key_path(value_path_)) {
        ++key_count_;
        awaiting_kind_ = true;
        awaiting_parent_ = open_.back();
    }
}

void JsonShapeScan::value_kind_seen(char first) {
    awaiting_kind_ = false;
    uint8_t kind;
    switch (first) {
        case '"': kind = 1; break;
        case '{': kind = 2; break;
        case '[': kind = 4; break;
        case 't':
        case 'f': kind = 8; break;
        case 'n': kind = 0; break;  // null: taken as any kind
        case ']':
        case '}': return;           // no value
        default: kind = 16; break;  // a number
    }
    Place& place = places_[awaiting_parent_];
    ++place.keys;
    place.kinds |= kind;
    if ((place.kinds & (place.kinds - 1)) != 0 && place.keys > widest_mixed_) widest_mixed_ = place.keys;
    widest_place_ = std::max(widest_place_, place.keys);
}

bool JsonShapeScan::insert_key_path(uint64_t path) {
    if (path == 0) path = 1;
    if ((key_count_ + 1) * 2 > keys_.size()) {
        std::vector<uint64_t> grown(keys_.empty() ? 1024 : keys_.size() * 2, 0);
        for (uint64_t k : keys_) {
            if (!k) continue;
            size_t i = k & (grown.size() - 1);
            while (grown[i]) i = (i + 1) & (grown.size() - 1);
            grown[i] = k;
        }
        keys_.swap(grown);
    }
    size_t i = path & (keys_.size() - 1);
    while (keys_[i]) {
        if (keys_[i] == path) return false;
        i = (i + 1) & (keys_.size() - 1);
    }
    keys_[i] = path;
    return true;
}

}  // namespace varnoth::embedded
