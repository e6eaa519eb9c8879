// Column sketches: hash vectors, blob layout and sizes, the sparse merge and the dense switch,
// estimates, count-min saturation, heavy-hitter admission, decoding of damaged blobs, and
// bit-for-bit agreement with an independent python3 reference.
#include "zolan_index/sketch/column_sketch.hpp"
#include "zolan_index/sketch/hll_bias_table.hpp"
#include "zolan_index/sketch/sketch_codec.hpp"
#include "zolan_index/sketch/xxh64.hpp"
#include "support/shell_quoted.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace varnoth::testing {
namespace {

namespace zs = zolan_index::sketch;

// Tests column sketches from the bottom up: hashes and the bias table, then the distinct counter,
// count-min counters and heavy-hitter list in memory, then their encoded blobs. Most inputs are
// the distinct strings "v0", "v1" and so on, which makes the true count known and the runs
// repeatable. The distinct counter moves from pending values to a sparse list to dense registers,
// and the tests follow it through each stage. Blob offsets are written out by hand, so a change of
// layout must be carried into them, and into the Python reference that the last test compares
// with.
std::string v(std::uint64_t i) { return "v" + std::to_string(i); }

// Two lowercase digits a byte, high half first, so 0x0E becomes "0e". The last test compares this
// text with the reference's output, so the spelling has to match.
std::string hex(const zs::Blob& blob) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (auto b : blob) out += {digits[b >> 4], digits[b & 15]};
    return out;
}

// Turns the outcome into text that a table of cases can compare. A blob that decodes gives
// "decoded", which matches no expected error, so a missed fault fails the test.
std::string decode_error(const zs::Blob& blob, bool freq) {
    try {
        if (freq) zs::decode_column_freq(zs::blob_view(blob));
        else zs::decode_column_sketch(zs::blob_view(blob));
    } catch (const std::exception& e) {
        return e.what();
    }
    return "decoded";
}

TEST(Sketches, HashVectorsAndCounterPositions) {
    EXPECT_EQ(zs::xxh64("", 0), 0xef46db3751d8e999ull);
    EXPECT_EQ(zs::xxh64("a", 0), 0xd24ec4f1a98c6e5bull);
    EXPECT_EQ(zs::xxh64("abc", 0), 0x44bc2cf5ad770999ull);
    // The distinct counter hashes the length first.
    EXPECT_EQ(zs::hll_hash("a"), 0xbd1698eada10e1c3ull);
    // The top 14 of the 64 bits, hence the shift by 50, choose one of 16384 registers: 0xbd16...
    // begins with the bits 10111101000101, which is 12101.
    EXPECT_EQ(zs::hll_hash("a") >> 50, 12101u);
    // A position is an index into one flat array of four rows of 2048 counters, so row 1 with
    // column 560 is 2608.
    const std::size_t expected[] = {201, 2048 + 560, 4096 + 1147, 6144 + 622};
    for (std::size_t row = 0; row < 4; ++row) EXPECT_EQ(zs::CountMin::position("a", row), expected[row]) << row;
}

TEST(Sketches, BiasTableEndsAndInterpolation) {
    ASSERT_EQ(zs::kRawEstimates.size(), 201u);
    EXPECT_EQ(zs::kRawEstimates.front(), 11817.475);
    // A bias is the raw estimate less the true count: 11817.475 - 11816.475 = 1 at the first
    // point, and 81876.3884 + 42.6116 = 81919 at the last, where the raw estimate falls short.
    EXPECT_EQ(zs::kBiases.front(), 11816.475);
    EXPECT_EQ(zs::kRawEstimates.back(), 81876.3884);
    EXPECT_NEAR(zs::kBiases.back(), -42.6116, 1e-9);
    // Interpolation needs a gap between neighbours, so equal or falling estimates would break it.
    for (std::size_t i = 1; i < zs::kBiasPoints; ++i) EXPECT_LT(zs::kRawEstimates[i - 1], zs::kRawEstimates[i]) << i;
    // Outside the table the nearest end is used, with no extrapolation: 100 lies below the first
    // estimate, 1e9 above the last.
    EXPECT_EQ(zs::interpolated_bias(100.0), 11816.475);
    EXPECT_EQ(zs::interpolated_bias(1e9), zs::kBiases.back());
    const double mid = (zs::kRawEstimates[0] + zs::kRawEstimates[1]) / 2;
    EXPECT_NEAR(zs::interpolated_bias(mid), (zs::kBiases[0] + zs::kBiases[1]) / 2, 1e-9);
}

TEST(Sketches, NewBlobSizes) {
    EXPECT_EQ(zs::encode(zs::ColumnSketch("a", std::nullopt)).size(), 80u);
    // A new table already carries its 8192 counters of four bytes, 32768 in all, and 50 bytes of
    // other fields.
    EXPECT_EQ(zs::encode(zs::ColumnFreq::with_capacity("a", std::nullopt, 16)).size(), 32818u);
}

TEST(Sketches, MergeAtThe132ndCodeThenDense) {
    zs::Hll hll;
    std::uint64_t i = 0;
    std::size_t before = 0;
    // The code count stays 0 until the first merge, so the loop stops right after it, and `before`
    // keeps the pending length from just before that insert: 131 waiting, and the 132nd triggers
    // the merge.
    while (hll.sparse.code_count == 0) {
        before = hll.pending.size();
        hll.insert(v(i++));
    }
    EXPECT_EQ(before, 131u);
    EXPECT_EQ(hll.sparse.code_count, 132u);
    EXPECT_TRUE(hll.pending.empty());
    // The last code is kept beside the delta bytes and has to equal the last one decoded from
    // them.
    EXPECT_EQ(hll.sparse.last_code, hll.sparse.codes()->back());

    std::size_t last_sparse_bytes = 0;
    while (!hll.dense()) {
        // Read before the insert, since the switch to dense empties the list and a later read
        // would give 0.
        last_sparse_bytes = hll.sparse.delta_bytes.size();
        hll.insert(v(i++));
    }
    EXPECT_LE(last_sparse_bytes, zs::kSparseLimit);
    // Nothing of the sparse stage may remain, or two equal dense counters could compare or encode
    // differently.
    EXPECT_EQ(hll.sparse, zs::SparseList{});
    EXPECT_TRUE(hll.pending.empty());

    zs::ColumnSketch sketch("a", std::nullopt);
    sketch.hll = hll;
    const zs::Blob blob = zs::encode(sketch);
    ASSERT_EQ(blob.size(), 80u + 13132u);
    // Pending count, code count, last code and delta length are zero; the registers byte is 1.
    EXPECT_EQ(hex(zs::Blob(blob.begin() + 35, blob.begin() + 63)), std::string(56, '0'));
    EXPECT_EQ(blob[63], 1);
    EXPECT_EQ(zs::decode_column_sketch(zs::blob_view(blob)), sketch);
}

TEST(Sketches, EstimatesSmallCountsAndLeavesTheCounterAlone) {
    zs::ColumnSketch one("c", std::string("TEXT"));
    for (int k = 0; k < 1000; ++k) one.observe(std::string_view("same"));
    EXPECT_EQ(one.ndv_estimate(), 1u);  // 1.00000003 truncates

    zs::ColumnSketch some("c", std::nullopt);
    // Fifty values are fewer than 132, so they are all still pending when the estimate is taken.
    for (std::uint64_t k = 0; k < 50; ++k) some.observe(std::string_view(v(k)));
    const zs::Blob before = zs::encode(some);
    EXPECT_EQ(some.ndv_estimate(), 50u);
    EXPECT_EQ(zs::encode(some), before);  // an estimate merges only a copy

    // An empty string is a value and an absent one is not: one distinct, one null, two in total.
    // With no data type given, its key is left out of the JSON.
    zs::ColumnSketch empty_string("c", std::nullopt);
    empty_string.observe(std::string_view(""));
    empty_string.observe(std::nullopt);
    EXPECT_EQ(empty_string.summary().to_json().dump(),
              R"({"column":"c","ndv_estimate":1,"null_count":1,"total_count":2,"null_freq":0.5})");

    // Negative becomes 0, a fraction is cut off and too large a value stops at the maximum. A
    // plain cast of the first or third would be undefined behaviour.
    EXPECT_EQ(zs::clamp_to_u64(-3.5), 0u);
    EXPECT_EQ(zs::clamp_to_u64(2.9), 2u);
    EXPECT_EQ(zs::clamp_to_u64(1e30), std::numeric_limits<std::uint64_t>::max());
}

TEST(Sketches, EstimatesWithinThreePercent) {
    // With 16384 registers the usual standard error is 1.04 / 128, about 0.8 percent, so 3 percent
    // leaves room. The inputs are fixed, so a size that passes once keeps passing.
    for (std::uint64_t n : {1000ull, 11000ull, 30000ull, 100000ull, 1000000ull}) {
        zs::Hll hll;
        for (std::uint64_t k = 0; k < n; ++k) hll.insert(v(k));
        // Both counts become doubles before the subtraction, because an unsigned difference would
        // wrap when the estimate is too low.
        const double error = std::abs(static_cast<double>(hll.estimate()) - static_cast<double>(n)) / n;
        EXPECT_LT(error, 0.03) << n << " estimated " << hll.estimate();
    }
}

TEST(Sketches, CountMinSaturates) {
    zs::CountMin cms;
    // One below the 32-bit maximum: the first observe reaches 4294967295 and the second has to
    // stay there instead of wrapping to 0.
    for (std::size_t row = 0; row < 4; ++row) cms.counters[zs::CountMin::position("x", row)] = 4294967294u;
    cms.observe("x");
    cms.observe("x");
    EXPECT_EQ(cms.estimate("x"), 4294967295u);
    EXPECT_EQ(cms.estimate("y"), 0u);
}

TEST(Sketches, FrequencyTableCases) {
    // Every value absent; nothing observed: no NaN.
    zs::ColumnFreq nulls = zs::ColumnFreq::with_capacity("c", std::nullopt, 4);
    nulls.observe(std::nullopt);
    // With no value listed the skew ratio is 0.0, though one row was counted.
    EXPECT_EQ(nulls.summary().to_json().dump(),
              R"({"column":"c","top_values":[],"skew_ratio":0.0,"total_count":1,"null_count":1})");
    zs::ColumnSketch all_null("c", std::nullopt);
    all_null.observe(std::nullopt);
    EXPECT_EQ(all_null.summary().null_freq, 1.0);
    EXPECT_EQ(all_null.summary().ndv_estimate, 0u);
    EXPECT_EQ(zs::ColumnSketch("c", std::nullopt).summary().null_freq, 0.0);

    // Capacity 0 is 1; previews share an entry past 64 bytes; order by count, stable.
    EXPECT_EQ(zs::ColumnFreq::with_capacity("c", std::nullopt, 0).top_k_capacity, 1u);
    zs::ColumnFreq f = zs::ColumnFreq::with_capacity("c", std::string("TEXT"), 3);
    // Both are 65 bytes long and differ in the last one, so their 64-byte previews are the same.
    const std::string long_a = std::string(64, 'x') + "a", long_b = std::string(64, 'x') + "b";
    for (const std::string& s : {std::string("b"), long_a, long_a, long_b, std::string("")}) f.observe(std::string_view(s));
    const auto summary = f.summary();
    ASSERT_EQ(summary.top_values.size(), 3u);
    // The shared entry holds the estimate of the value seen last (1, not 2), so all counts tie.
    EXPECT_EQ(summary.top_values[0].value_preview, "b");
    EXPECT_EQ(summary.top_values[1].value_preview, std::string(64, 'x'));
    EXPECT_EQ(summary.top_values[1].count_estimate, 1u);
    EXPECT_EQ(summary.top_values[2].value_preview, "");
    EXPECT_EQ(summary.to_json().dump().substr(0, 36), R"({"column":"c","data_type":"TEXT","to)");
    // The largest listed count, 1, over the five observed values.
    EXPECT_DOUBLE_EQ(summary.skew_ratio, 1.0 / 5.0);

    // A character cut at byte 64 is one U+FFFD.
    EXPECT_EQ(zs::value_preview(std::string(63, 'x') + "\xE2\x82\xAC"), std::string(63, 'x') + "\xEF\xBF\xBD");
    // The stray 0xFF is one replacement character, and the unfinished two-byte sequence after it
    // is one more, not two.
    EXPECT_EQ(zs::value_preview("\xFF\xE2\x82"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

// A full list admits a newcomer when its count-min estimate is above the smallest count held. On a
// tie the list stays as it is, so a run of one-off values does not push out earlier ones.
TEST(Sketches, FullListAdmission) {
    zs::ColumnFreq f = zs::ColumnFreq::with_capacity("c", std::nullopt, 2);
    f.observe(std::string_view("p"));
    f.observe(std::string_view("q"));
    f.observe(std::string_view("r"));  // estimate 1, not above the smallest count 1
    EXPECT_EQ(f.heavy_hitters, (decltype(f.heavy_hitters){{"p", 1}, {"q", 1}}));
    // A collision gives "s" an estimate of 2: it replaces the earliest of the smallest.
    for (std::size_t row = 0; row < 4; ++row) f.cms.counters[zs::CountMin::position("s", row)] += 1;
    f.observe(std::string_view("s"));
    // The newcomer takes over the slot of "p" instead of going to the end.
    EXPECT_EQ(f.heavy_hitters, (decltype(f.heavy_hitters){{"s", 2}, {"q", 1}}));
}

TEST(Sketches, DamagedBlobsFailToDecode) {
    zs::ColumnSketch sketch("col", std::string("INT"));
    for (std::uint64_t k = 0; k < 10; ++k) sketch.observe(std::string_view(v(k)));
    const zs::Blob good = zs::encode(sketch);
    EXPECT_EQ(zs::decode_column_sketch(zs::blob_view(good)), sketch);
    zs::ColumnFreq freq = zs::ColumnFreq::with_capacity("col", std::nullopt, 16);
    freq.observe(std::string_view("a"));
    const zs::Blob good_freq = zs::encode(freq);
    EXPECT_EQ(zs::decode_column_freq(zs::blob_view(good_freq)), freq);

    // The label is printed on a mismatch, `freq` picks the decoder, and the error text is compared
    // in full.
    struct Case {
        const char* label;
        zs::Blob blob;
        bool freq;
        const char* error;
    };
    zs::Blob truncated(good.begin(), good.end() - 1);
    zs::Blob trailing = good;
    trailing.push_back(0);
    zs::Blob precision = good;
    precision[8 + 3 + 1 + 8 + 3] = 12;  // column, option tag, data type, then the precision byte
    zs::Blob tag = good;
    // Offset 11 follows the eight-byte length and the three letters of "col".
    tag[11] = 7;
    zs::Blob huge_length = good;
    // The length is little-endian, so its eighth byte is the highest: 3 becomes about 9.15e18, far
    // beyond the blob. The decoder has to report that without reading or allocating so much.
    huge_length[7] = 0x7F;
    zs::Blob freq_counters = good_freq;
    // 8192 is 0x2000, so setting its low byte to 1 makes 0x2001.
    freq_counters[8 + 3 + 1] = 1;  // counter count 8193
    const Case cases[] = {
        {"truncated", truncated, false, "unexpected end of blob"},
        {"trailing byte", trailing, false, "1 trailing bytes"},
        {"precision", precision, false, "precision must be 14, got 12"},
        {"option tag", tag, false, "invalid option tag 7"},
        {"length past the end", huge_length, false, "unexpected end of blob"},
        {"counter count", freq_counters, true, "counter count must be 8192, got 8193"},
        {"empty", {}, true, "unexpected end of blob"},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_error(c.blob, c.freq), c.error) << c.label;
}

TEST(Sketches, AgreesBitForBitWithThePythonReference) {
    using varnoth::testing::shell_quoted;
    const std::string command = "/usr/bin/python3 " + shell_quoted(ZOLAN_INDEX_TEST_DIR "/sketch_reference.py") + " " +
                                shell_quoted(ZOLAN_INDEX_SOURCE_DIR "/sketch/hll_bias_table.cpp") +
                                " 1 100 1000 10000 100000";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[65536];
    // Reads to the end before `pclose`, since closing early could stop the script in the middle of
    // its output.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ASSERT_EQ(pclose(pipe), 0) << "the reference needs python3-xxhash";

    std::size_t lines = 0;
    // One JSON object a line; text after the last newline would be ignored.
    for (std::size_t pos = 0, end; (end = out.find('\n', pos)) != std::string::npos; pos = end + 1, ++lines) {
        const auto expected = nlohmann::json::parse(out.substr(pos, end - pos));
        const std::uint64_t n = expected["n"];
        zs::ColumnSketch sketch("c", std::string("TEXT"));
        zs::ColumnFreq freq = zs::ColumnFreq::with_capacity("c", std::string("TEXT"), 16);
        for (std::uint64_t k = 0; k < n; ++k) {
            const std::string value = v(k);
            sketch.observe(std::string_view(value));
            freq.observe(std::string_view(value));
        }
        EXPECT_EQ(hex(zs::encode(sketch)), expected["hll"].get<std::string>()) << n;
        EXPECT_EQ(hex(zs::encode(freq)), expected["freq"].get<std::string>()) << n;
        EXPECT_EQ(sketch.ndv_estimate(), expected["ndv"].get<std::uint64_t>()) << n;
    }
    // Without this check, output with no lines would pass, as the loop would compare nothing.
    EXPECT_EQ(lines, 5u);
}

}  // namespace
}  // namespace varnoth::testing
