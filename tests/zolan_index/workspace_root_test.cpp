// Root hashes: BLAKE3's published vectors, the worked workspace values, and what changes which hash.
#include "common/error.hpp"
#include "zolan_index/merkle/workspace_root.hpp"
#include "zolan_index/model/json_form.hpp"

#include <gtest/gtest.h>

namespace varnoth::zolan_index::merkle {
namespace {

// Pins the hashes that identify a workspace: BLAKE3 itself, the canonical JSON of an entity, the
// hash of each record, the semantic root over the records, and the root that also takes in two
// hashes passed by the caller. The fixed hex values change with any difference in the canonical
// text or in how hashes are combined, so such a change gives existing workspaces new roots. The
// later tests check which inputs reach which hash, and how hex text is parsed.
model::Entity orders() {
    model::Entity e;
    e.name = "orders";
    e.canonical_table = "sales.orders";
    e.primary_key = "order_id";
    return e;
}

TEST(WorkspaceRoot, Blake3OfficialVectors) {
    EXPECT_EQ(Hash::of("").to_hex(), "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
    EXPECT_EQ(Hash::of("abc").to_hex(), "6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85");
    std::string input(1024, '\0');
    // The bytes run from 0 to 250 and start again; 1024 of them fill exactly one BLAKE3 chunk. The
    // first 16 hex characters, eight bytes, are compared.
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>(i % 251);
    EXPECT_EQ(Hash::of(input).to_hex().substr(0, 16), "42214739f095a406");
}

TEST(WorkspaceRoot, WorkedValues) {
    const Hash zero;
    loader::Workspace ws;
    auto empty = workspace_root(ws, zero, zero);
    EXPECT_EQ(empty.semantic_root.to_hex(), "04e5b04aeab7faefb3c3234c07d87978100321881bd7b63cc819b7c50e11b382");
    EXPECT_EQ(empty.root.to_hex(), "64a8b2392e95fd207b54c63642c88d3bd5ff59d44ac1d2aa8364f172e0449160");

    // The text is checked before the hashes, so a failure shows whether the form or the hashing
    // changed. Keys are in alphabetical order, there are no spaces, and empty fields are written
    // out.
    EXPECT_EQ(model::canonical_bytes(orders()),
              R"({"attributes":[],"canonical_table":"sales.orders","description":"","joins":[],"name":"orders","primary_key":"order_id"})");
    ws.entities["orders"] = orders();
    auto one = workspace_root(ws, zero, zero);
    ASSERT_EQ(one.entity_hashes.size(), 1u);
    EXPECT_EQ(one.entity_hashes[0].hash.to_hex(), "9e4157307f85909af9d92c9cc3237b065d4f768a92406e562425633d22b46490");
    EXPECT_EQ(one.semantic_root.to_hex(), "12ca1811618869378d20f0a834fb61362a190fa8895894d2466d02271e4c62d4");
    EXPECT_EQ(one.root.to_hex(), "c5144fd2fa61262d2f6b8861dfc500b050fe0bc7dde62218555ba99ff8f4096e");
}

TEST(WorkspaceRoot, WhatChangesWhichHash) {
    const Hash zero;
    loader::Workspace ws;
    ws.entities["orders"] = orders();
    auto b = orders();
    b.name = "b";
    ws.entities["b"] = b;
    auto ab = orders();
    ab.name = "ab";
    ws.entities["ab"] = ab;
    model::Metric m;
    m.name = "orders";  // shares the entity's name: each in its own list
    ws.metrics["orders"] = m;
    const auto base = workspace_root(ws, zero, zero);
    ASSERT_EQ(base.entity_hashes.size(), 3u);
    // Added as "orders", "b", "ab" but listed by name, so index 1 below is "b".
    EXPECT_EQ(base.entity_hashes[0].name, "ab");
    EXPECT_EQ(base.entity_hashes[1].name, "b");
    EXPECT_EQ(base.metric_hashes.size(), 1u);

    ws.entities["b"].description = "changed";
    const auto changed = workspace_root(ws, zero, zero);
    EXPECT_NE(changed.entity_hashes[1].hash, base.entity_hashes[1].hash);
    // An edit to one entity leaves its neighbour's hash alone while both roots move.
    EXPECT_EQ(changed.entity_hashes[0].hash, base.entity_hashes[0].hash);
    EXPECT_NE(changed.semantic_root, base.semantic_root);
    EXPECT_NE(changed.root, base.root);

    Hash other;
    other.bytes[0] = 1;
    // Compared with `changed`, not `base`, because the workspace still holds the edited
    // description. The second argument reaches the root but not the semantic root.
    const auto catalog = workspace_root(ws, other, zero);
    EXPECT_EQ(catalog.semantic_root, changed.semantic_root);
    EXPECT_NE(catalog.root, changed.root);
}

TEST(WorkspaceRoot, FromHex) {
    // Overwrites characters without changing the length of 64, so the length check passes and the
    // bad byte is what gets reported. At 62 the two-byte letter exactly fills the end.
    auto with = [](std::size_t at, std::string_view part) {
        std::string s(64, 'a');
        s.replace(at, part.size(), part);
        return s;
    };
    const std::pair<std::string, std::string> cases[] = {
        {std::string(63, 'a'), "expected 64 hex chars, got 63"},
        {std::string(65, 'a'), "expected 64 hex chars, got 65"},
        {with(10, "g"), "non-hex byte: 0x67"},
        {with(62, "\xc3\xa9"), "non-hex byte: 0xc3"},  // a non-ASCII letter: its first byte
    };
    for (const auto& c : cases) {
        try {
            Hash::from_hex(c.first);
            // Reached when nothing was thrown; without it, accepted bad input would pass
            // unnoticed.
            ADD_FAILURE() << c.first;
        } catch (const InvalidInput& e) {
            EXPECT_EQ(std::string(e.what()), c.second);
        }
    }
    const std::string upper = "AF1349B9F5F9A1A6A0404DEA36DCC9499BCB25C9ADC112B7CC9A93CAE41F3262";
    // Uppercase digits are accepted, and `to_hex` writes lowercase again.
    EXPECT_EQ(Hash::from_hex(upper), Hash::of(""));
    EXPECT_EQ(Hash::from_hex(upper).to_hex(), Hash::of("").to_hex());
}

}  // namespace
}  // namespace varnoth::zolan_index::merkle
