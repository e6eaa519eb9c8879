/*
 * Checks how the local-model status follows from three variables and the file system. The status
 * function receives a lookup callback, here backed by a map, so the tests leave the process
 * environment alone. The first variable whose value names an existing path decides the engine;
 * without one it stays "none". Notes have a fixed order that the index checks rely on: the
 * detection, two fixed notes, then one for each missing path examined.
 */
#include "sync/local_llm_status.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <stdlib.h>

namespace varnoth {
namespace {

namespace fs = std::filesystem;

class LocalLlmStatusTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/varnoth-weights-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // One byte is enough, since the tests need only a path that exists.
        std::ofstream(dir_ / "model.gguf") << "w";
    }
    void TearDown() override { fs::remove_all(dir_); }

    LocalLlmProductizationStatus status(std::map<std::string, std::string> vars) const {
        // The callback holds its own copy of the map. A name not in it gives nullopt, which is how
        // an unset variable differs from one set to blank text.
        return get_local_llm_productization_status([vars](const char* name) -> std::optional<std::string> {
            auto it = vars.find(name);
            return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
        });
    }
    static bool mentions(const std::string& note, const std::string& text) {
        return note.find(text) != std::string::npos;
    }

    fs::path dir_;
};

TEST_F(LocalLlmStatusTest, NothingSetGivesTheTwoFixedNotesAndTheHint) {
    auto s = status({});
    EXPECT_EQ(s.engine, "none");
    ASSERT_EQ(s.notes.size(), 3u);
    EXPECT_TRUE(mentions(s.notes[2], kLocalWeightsVar) && mentions(s.notes[2], kLocalModelPathVar));
    auto j = s.to_json();
    EXPECT_EQ(j.begin().key(), "engine");
    EXPECT_EQ(j["localGemmaIncluded"], false);
    EXPECT_EQ(j["notes"].size(), 3u);
}

TEST_F(LocalLlmStatusTest, AnExistingDirectoryIsDetectedFirst) {
    auto s = status({{kLocalWeightsVar, dir_.string()}});
    EXPECT_EQ(s.engine, "local_gemma_weights_on_disk");
    EXPECT_FALSE(s.local_gemma_included);
    ASSERT_EQ(s.notes.size(), 3u);
    EXPECT_TRUE(mentions(s.notes[0], "weights") && mentions(s.notes[0], kLocalWeightsVar) &&
                mentions(s.notes[0], dir_.string()));
}

TEST_F(LocalLlmStatusTest, MissingPathsAreReportedByLengthAndTheFirstExistingOneStops) {
    std::string missing = (dir_ / "nope").string();
    // The first path is missing and gets a note, the second exists once its spaces and tab are
    // trimmed, and the search ends there. The third is missing too but adds nothing: one
    // detection, two fixed notes and one missing path make four.
    auto s = status({{kLocalWeightsVar, missing},
                     {kLocalModelPathVar, "  " + (dir_ / "model.gguf").string() + "\t"},
                     {kLocalModelVar, missing}});
    EXPECT_EQ(s.engine, "local_gemma_weights_on_disk");
    ASSERT_EQ(s.notes.size(), 4u);
    EXPECT_TRUE(mentions(s.notes[0], "model path") && mentions(s.notes[0], kLocalModelPathVar));
    EXPECT_EQ(s.notes[3], std::string("`") + kLocalWeightsVar +
                              "` is set but the path does not exist on this machine (value length " +
                              std::to_string(missing.size()) + ").");
    EXPECT_FALSE(mentions(s.notes[3], missing));  // the path itself is never shown
}

TEST_F(LocalLlmStatusTest, BlankAndNonUnicodeValuesAddNoNote) {
    // The surrounding white space takes six bytes: one for the space, two for the NBSP and three
    // for the ideographic space. The reported length must not include them, so it equals that of
    // the bare path.
    std::string missing = " \xC2\xA0" + (dir_ / "nope").string() + "\xE3\x80\x80";  // NBSP / ideographic space
    auto s = status({{kLocalWeightsVar, missing}, {kLocalModelPathVar, " \t "}, {kLocalModelVar, "\xff\xfe"}});
    EXPECT_EQ(s.engine, "none");
    ASSERT_EQ(s.notes.size(), 4u);
    EXPECT_TRUE(mentions(s.notes[2], "value length " + std::to_string((dir_ / "nope").string().size()) + ")"));

    auto all_missing = status({{kLocalWeightsVar, "/no/a"}, {kLocalModelPathVar, "/no/b"}, {kLocalModelVar, "/no/c"}});
    // Two fixed notes, three missing paths and one closing note make six. The missing paths appear
    // in lookup order.
    ASSERT_EQ(all_missing.notes.size(), 6u);
    EXPECT_TRUE(mentions(all_missing.notes[2], kLocalWeightsVar));
    EXPECT_TRUE(mentions(all_missing.notes[3], kLocalModelPathVar));
    EXPECT_TRUE(mentions(all_missing.notes[4], kLocalModelVar));
}

}  // namespace
}  // namespace varnoth
