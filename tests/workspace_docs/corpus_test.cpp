// The document corpus: chunking windows, ingestion of texts and files, chunk replacement and
// literal substring search.
#include "docs_fixture.hpp"
#include "memory/workspace_docs_store.hpp"
#include "common/crypto.hpp"
#include "workspace_docs/corpus_chunking.hpp"
#include "workspace_docs/document_ingestion.hpp"

#include "common/unicode_text.hpp"

#include <fstream>

#include <sys/stat.h>

namespace varnoth::testing {
namespace {

// Checks how documents are split, stored, replaced, searched and read from files, mostly through
// the commands and in places through the functions beneath them. Chunking is tested on its own
// first; CorpusTest then adds helpers that ingest text, search it and write files to a temporary
// folder. A chunk's id is its document's id, a # and its index, so one search result shows both
// the document and the position. Ingesting under an existing id replaces that document's chunks.
// This helper returns chunk sizes in characters and checks that indexes count up from 0 without
// gaps.
std::vector<std::size_t> chunk_chars(const ChunkList& chunks) {
    std::vector<std::size_t> sizes;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].first, static_cast<std::int64_t>(i));
        sizes.push_back(text::char_count(chunks[i].second));
    }
    return sizes;
}

TEST(Chunking, WindowsAreClampedTo64And8192Characters) {
    struct Case {
        std::string text;
        std::uint64_t max;
        std::vector<std::size_t> sizes;
    };
    const std::string euro = "\xe2\x82\xac";  // three bytes, one character
    std::string euros;
    // One hundred characters in 300 bytes, so a window counted in bytes would give different sizes
    // from the ones below.
    for (int i = 0; i < 100; ++i) euros += euro;
    // Limits below 64 act as 64, so 0 and 10 both split 100 characters into 64 and 36; limits
    // above 8192 act as 8192, so 20000 becomes 8192, 8192 and 3616. Blank text gives no chunks,
    // and U+3000 counts as blank. In the last case the outer space is trimmed before the windows
    // are cut, which leaves 70 characters for 64 and 6.
    const std::vector<Case> cases = {
        {"", 512, {}},
        {" \n\t\u3000 ", 512, {}},
        {std::string(100, 'a'), 0, {64, 36}},
        {std::string(100, 'a'), 10, {64, 36}},
        {std::string(100, 'a'), 64, {64, 36}},
        {std::string(100, 'a'), 65, {65, 35}},
        {std::string(1000, 'a'), 512, {512, 488}},
        {std::string(1000, 'a'), 1000, {1000}},
        {std::string(20000, 'a'), 100000, {8192, 8192, 3616}},
        {std::string(20000, 'a'), 8193, {8192, 8192, 3616}},
        {euros, 64, {64, 36}},
        {"  " + std::string(70, 'b') + "  \n", 64, {64, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.text.size()) + " bytes, max " + std::to_string(c.max));
        EXPECT_EQ(chunk_chars(chunk_text_for_unstructured(c.text, c.max)), c.sizes);
    }
    // The second chunk has 36 characters of three bytes each, 108 bytes: the cut falls between
    // characters, not inside one.
    EXPECT_EQ(chunk_text_for_unstructured(euros, 64)[1].second.size(), 108u);
}

TEST(Chunking, BlankWindowsAreDroppedAndInnerSpaceKept) {
    // These 202 characters make windows of 64, 64, 64 and 10. The two in the middle hold only
    // spaces and are dropped, and the last one keeps its nine leading spaces. Indexes are given
    // after the drop, so the last chunk is 1 and not 3.
    const ChunkList chunks = chunk_text_for_unstructured("a" + std::string(200, ' ') + "b", 64);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0], (std::pair<std::int64_t, std::string>{0, "a" + std::string(63, ' ')}));
    EXPECT_EQ(chunks[1], (std::pair<std::int64_t, std::string>{1, std::string(9, ' ') + "b"}));
}

class CorpusTest : public DocsTest {
protected:
    // A null max stands for a limit that was not given; the default is then 512 characters.
    Json ingest_text(const std::string& id, const std::string& body, Json max = nullptr) {
        return ok("unstructured_ingest_text", {{"input",
                                                {{"artifactId", id},
                                                 {"title", "T " + id},
                                                 {"mimeType", "text/plain"},
                                                 {"sourceUri", "paste:" + id},
                                                 {"bodyText", body},
                                                 {"maxChunkChars", max}}}});
    }
    // Ids are sorted so that the expected lists don't depend on the order of the results. The sort
    // is by text, which would put doc#10 before doc#2. A null limit means the default of 32.
    std::vector<std::string> search(const std::string& query, Json limit = nullptr) {
        std::vector<std::string> ids;
        for (const Json& c : ok("retrieve_unstructured_corpus", {{"query", query}, {"limit", limit}}))
            ids.push_back(c["chunkId"]);
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // Binary mode writes the bytes as given, which the test with invalid UTF-8 needs. The
    // temporary stream is closed at the end of its statement, so the file is complete when the
    // path is returned. An existing file is overwritten.
    std::string write_file(const std::string& relative, const std::string& content) {
        const auto path = dir_.path() / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }
};

TEST_F(CorpusTest, IngestTextStoresRowAndChunks) {
    const Json row = ingest_text("notes", std::string(1000, 'n'));
    EXPECT_EQ(row["artifactId"], "notes");
    EXPECT_EQ(row["byteLength"], 1000);
    EXPECT_EQ(row["sha256"].get<std::string>().size(), 64u);
    // The keys are compared as a sequence, so a reordered field fails here just like a missing or
    // an added one.
    std::vector<std::string> keys;
    for (const auto& [key, _] : row.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"artifactId", "title", "mimeType", "sourceUri", "sha256", "byteLength",
                                              "createdAt", "updatedAt"}));

    const Json chunks = ok("retrieve_unstructured_corpus", {{"query", "nnn"}});
    // With the default limit, 1000 characters become chunks of 512 and 488.
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0]["chunkId"], "notes#0");
    EXPECT_EQ(chunks[0]["text"].get<std::string>().size(), 512u);
    // The digest is taken over the chunk's own 512 characters, not over the whole document.
    EXPECT_EQ(chunks[0]["embeddingJson"],
              R"({"kind":"sha256_stub","digest":")" + crypto::sha256_hex(std::string(512, 'n')) + "\"}");
    EXPECT_EQ(count("SELECT COUNT(*) FROM unstructured_index_jobs WHERE job_id = 'job_notes' AND "
                    "status = 'completed' AND detail_json = '{\"indexed\":true}'"),
              1);

    // Empty text: the digest of no bytes, no chunks, a completed job. An empty id is an id.
    const Json empty = ingest_text("", "", 0);
    EXPECT_EQ(empty["sha256"], "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(count("SELECT COUNT(*) FROM unstructured_chunks WHERE artifact_id = ''"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM unstructured_index_jobs WHERE artifact_id = ''"), 1);

    // A negative limit can't be read as an unsigned number and is refused while the arguments are
    // decoded. The clamp that raises 0 to 64 never sees it.
    EXPECT_EQ(error("unstructured_ingest_text",
                    {{"input", {{"artifactId", "x"}, {"title", "t"}, {"mimeType", "m"}, {"sourceUri", "s"},
                                {"bodyText", "b"}, {"maxChunkChars", -1}}}}),
              "invalid args `input` for command `unstructured_ingest_text`: invalid value: integer `-1`, expected u64");
    // Both title and sourceUri are one byte over the limit, and the error names the title, so the
    // title is checked first.
    EXPECT_EQ(error("unstructured_ingest_text", {{"input", {{"artifactId", "x"}, {"title", bytes(kLimit + 1)},
                                                            {"mimeType", "m"}, {"sourceUri", bytes(kLimit + 1)},
                                                            {"bodyText", "b"}}}}),
              size_error("unstructured_artifacts.title", kLimit + 1));
}

TEST_F(CorpusTest, ReingestReplacesChunksAndKeepsCreatedAt) {
    // 300 characters at 64 make five chunks, four full ones and one of 44. The second ingest has
    // to remove them all to end up with one.
    ingest_text("doc", std::string(300, 'a'), 64);
    {
        // Held for this block only, so the test has let go of the connection before the next
        // ingest runs.
        auto conn = kb_->acquire();
        // A date far in the past can't be matched by chance if the second ingest were to write
        // created_at anew.
        conn->execute("UPDATE unstructured_artifacts SET created_at = '2001-01-01 00:00:00'");
    }
    const Json row = ingest_text("doc", "short text", 64);
    EXPECT_EQ(row["createdAt"], "2001-01-01 00:00:00");
    EXPECT_EQ(row["byteLength"], 10);
    EXPECT_EQ(count("SELECT COUNT(*) FROM unstructured_chunks WHERE artifact_id = 'doc'"), 1);
    // The job's id is built from the document's id, so ingesting again reuses the job row instead
    // of adding one.
    EXPECT_EQ(count("SELECT COUNT(*) FROM unstructured_index_jobs"), 1);
}

// The replacement is one transaction: a failing chunk leaves the previous set whole.
TEST_F(CorpusTest, FailedReplacementKeepsThePreviousChunks) {
    // This text fits in one chunk, doc#0, which must survive each case below.
    ingest_text("doc", "one two three");
    struct Case {
        const char* name;
        std::string artifact;
        std::vector<memory::ChunkWrite> chunks;
        std::string error_start;
    };
    // In the first two cases chunk 0 is valid and only the second write fails, so without a
    // rollback "doc" would be left holding "x" alone. The third case has a valid chunk but no
    // document for it to belong to.
    const std::vector<Case> cases = {
        {"repeated index", "doc", {{0, "x", "{}"}, {0, "y", "{}"}}, "UNIQUE constraint failed"},
        {"oversize chunk", "doc", {{0, "x", "{}"}, {1, bytes(kLimit + 1), "{}"}},
         size_error("unstructured_chunks.text", kLimit + 1)},
        {"no document row", "nowhere", {{0, "x", "{}"}}, "FOREIGN KEY constraint failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // The store is called directly because chunking numbers its chunks from 0 without
            // repeats, so ingesting could not produce the repeated index.
            memory::replace_unstructured_chunks(*kb_, c.artifact, c.chunks);
            ADD_FAILURE() << "replacement succeeded";
        } catch (const std::exception& e) {
            // Only the start is compared, since the database adds the table and column names after
            // its message.
            EXPECT_EQ(std::string(e.what()).rfind(c.error_start, 0), 0u) << e.what();
        }
        // The search shows that the old text is still found, and the count that no new row stayed
        // beside it.
        EXPECT_EQ(search("two"), std::vector<std::string>{"doc#0"});
        EXPECT_EQ(count("SELECT COUNT(*) FROM unstructured_chunks"), 1);
    }
}

TEST_F(CorpusTest, SearchMatchesTheQueryLiterally) {
    // The texts come in pairs that a wildcard would confuse: if % matched anything, "50%" would
    // also find b, and if _ matched any one character, "a_b" would also find d. Text e holds
    // backslashes, which must not act as escapes.
    ingest_text("a", "growth of 50% this year");
    ingest_text("b", "growth of 500 units");
    ingest_text("c", "column a_b here");
    ingest_text("d", "column axb here");
    ingest_text("e", R"(path C:\temp\x and a\_b)");
    ingest_text("f", "äpfel und birnen");

    struct Case {
        std::string query;
        std::vector<std::string> hits;
    };
    // In "a\_b" the backslash is part of the text to find, so e matches and c does not. Outer
    // spaces are trimmed from the query: with its two leading spaces, "  growth of 5  " would
    // match nothing. Case is ignored for ASCII letters only, so "äPFEL" finds f while "ÄPFEL" does
    // not.
    const std::vector<Case> cases = {
        {"50%", {"a#0"}},
        {"50", {"a#0", "b#0"}},
        {"a_b", {"c#0"}},
        {R"(a\_b)", {"e#0"}},
        {R"(C:\temp)", {"e#0"}},
        {R"(\)", {"e#0"}},
        {"GROWTH", {"a#0", "b#0"}},
        {"  growth of 5  ", {"a#0", "b#0"}},
        {"ÄPFEL", {}},  // only ASCII letters ignore case
        {"äPFEL", {"f#0"}},
        {"%", {"a#0"}},
        {"_", {"c#0", "e#0"}},
    };
    for (const Case& c : cases) EXPECT_EQ(search(c.query), c.hits) << c.query;

    // Trimming leaves nothing of this query, and an empty one is refused; as a substring it would
    // match every chunk.
    EXPECT_EQ(error("retrieve_unstructured_corpus", {{"query", "   "}}), "query cannot be empty");
}

TEST_F(CorpusTest, LimitsAreClamped) {
    // 300 chunks exceed the highest search limit of 200, so the cap shows. With the three small
    // documents there are four artifacts in all.
    ingest_text("big", std::string(300 * 64, 'z'), 64);  // 300 chunks
    for (int i = 0; i < 3; ++i) ingest_text("doc" + std::to_string(i), "x");
    struct Case {
        const char* command;
        Json args;
        std::size_t size;
    };
    // Search returns 32 by default, raises 0 to 1 and lowers 500 to 200. Listing also raises 0 to
    // 1; its larger limits simply return the four documents there are.
    const std::vector<Case> cases = {
        {"retrieve_unstructured_corpus", {{"query", "z"}}, 32},
        {"retrieve_unstructured_corpus", {{"query", "z"}, {"limit", 0}}, 1},
        {"retrieve_unstructured_corpus", {{"query", "z"}, {"limit", 500}}, 200},
        {"list_unstructured_artifacts", Json::object(), 4},
        {"list_unstructured_artifacts", {{"limit", 0}}, 1},
        {"list_unstructured_artifacts", {{"limit", 10000}}, 4},
    };
    for (const Case& c : cases) EXPECT_EQ(ok(c.command, c.args).size(), c.size) << c.command << c.args.dump();
    // A fractional limit is refused as the wrong type, not rounded and then clamped.
    EXPECT_EQ(error("retrieve_unstructured_corpus", {{"query", "z"}, {"limit", 2.5}}),
              "invalid args `limit` for command `retrieve_unstructured_corpus`: invalid type: floating point `2.5`, "
              "expected i64");
}

TEST_F(CorpusTest, IngestFileNamesTheDocumentAfterTheFile) {
    struct Case {
        std::string relative;
        std::string stem;
        std::string title;
        std::string mime;
    };
    // The id starts with "file_" and the file name without its last extension, so archive.tar.md
    // keeps "archive.tar", and .env counts as a name with no extension. A space becomes an
    // underscore in the id but stays in the title. The extension is matched with its case: .md is
    // markdown, .MD is plain text.
    const std::vector<Case> cases = {
        {"data/Q3 report.md", "file_Q3_report_", "Q3 report.md", "text/markdown"},
        {"data/notes.MD", "file_notes_", "notes.MD", "text/plain"},
        {"data/archive.tar.md", "file_archive.tar_", "archive.tar.md", "text/markdown"},
        {"data/.env", "file_.env_", ".env", "text/plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        const std::string path = write_file(c.relative, "hello");
        const Json row = ok("ingest_file_as_artifact", {{"filePath", path}});
        const std::string id = row["artifactId"];
        EXPECT_EQ(id.rfind(c.stem, 0), 0u) << id;
        // Twelve more characters follow the stem. They tell apart files that share a name.
        EXPECT_EQ(id.size(), c.stem.size() + 12);
        EXPECT_EQ(row["title"], c.title);
        EXPECT_EQ(row["mimeType"], c.mime);
        EXPECT_EQ(row["sourceUri"], path);
    }
    const std::string path = write_file("t.txt", "x");
    // An empty title is a given title and is kept; only a missing one is replaced by the file
    // name.
    EXPECT_EQ(ok("ingest_file_as_artifact", {{"filePath", path}, {"title", ""}})["title"], "");
}

TEST_F(CorpusTest, SameNameInTwoFoldersMakesTwoDocumentsAndReingestReplaces) {
    const std::string a = write_file("a/notes.md", std::string(1000, 'a'));
    const std::string b = write_file("b/notes.txt", "bbb");
    const Json first = ok("ingest_file_as_artifact", {{"filePath", a}});
    const Json second = ok("ingest_file_as_artifact", {{"filePath", b}});
    // Both files share the stem "notes", so without a part that depends on the path the second
    // would overwrite the first.
    EXPECT_NE(first["artifactId"], second["artifactId"]);
    EXPECT_EQ(ok("list_unstructured_artifacts").size(), 2u);
    EXPECT_EQ(search("aaa").size(), 2u);  // 512 + 488

    // Same path, new content. The id stays the same below, so it can't depend on what the file
    // holds.
    write_file("a/notes.md", "edited");
    const Json again = ok("ingest_file_as_artifact", {{"filePath", a}, {"maxChunkChars", 10}});
    EXPECT_EQ(again["artifactId"], first["artifactId"]);
    EXPECT_EQ(again["byteLength"], 6);
    // The two old chunks are gone, not merely joined by the new one.
    EXPECT_TRUE(search("aaa").empty());
    EXPECT_EQ(search("edited").size(), 1u);
    EXPECT_EQ(ok("list_unstructured_artifacts").size(), 2u);
}

TEST_F(CorpusTest, FileReadFailuresStoreNothing) {
    const std::string missing = (dir_.path() / "missing.txt").string();
    const std::string folder = (dir_.path() / "folder").string();
    std::filesystem::create_directories(folder);
    // A lone 0xE9 byte begins a multi-byte sequence in UTF-8, and here the file ends before the
    // rest of it.
    const std::string latin1 = write_file("latin1.txt", "caf\xe9");
    // One byte over the limit of 16777216, the smallest size that must be refused.
    const std::string big = write_file("big.txt", std::string(kMaxIngestFileBytes + 1, 'b'));
    // Opening a FIFO for reading normally blocks until a writer appears, and this test has none.
    // It must be turned away as not a regular file without such a wait, or the test would hang.
    const std::string fifo = (dir_.path() / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    struct Case {
        std::string path;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {missing, "No such file or directory (os error 2)"},
        {folder, "Is a directory (os error 21)"},
        {latin1, "stream did not contain valid UTF-8"},
        {big, "file is 16777217 bytes (limit 16777216 bytes)"},
        {fifo, "not a regular file"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(error("ingest_file_as_artifact", {{"filePath", c.path}}), "Cannot read file '" + c.path + "': " + c.reason);
    // Checked after all five failures, so none of them left a document row behind.
    EXPECT_EQ(ok("list_unstructured_artifacts"), Json::array());

    // Read before the knowledge base is looked at; only the user's own request may read files.
    runtime_->app->knowledge_base->set(nullptr);
    EXPECT_EQ(error("ingest_file_as_artifact", {{"filePath", missing}}),
              "Cannot read file '" + missing + "': No such file or directory (os error 2)");
    EXPECT_THROW(read_document_file(latin1, WriteOrigin::agent_tool), InvalidInput);
    // Both arguments are bad here, the file's content and the limit. The error is about the limit,
    // so the arguments are decoded before the file is read.
    EXPECT_EQ(error("ingest_file_as_artifact", {{"filePath", latin1}, {"maxChunkChars", -3}}),
              "invalid args `maxChunkChars` for command `ingest_file_as_artifact`: invalid value: integer `-3`, "
              "expected u64");
}

}  // namespace
}  // namespace varnoth::testing
