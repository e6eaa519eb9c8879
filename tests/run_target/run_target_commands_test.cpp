// The run-target commands through the dispatcher: seeds, secret splitting into the keychain, the
// merged read, deletion, the cleartext migration and the pipeline's target.
#include "app/startup_task.hpp"
#include "identity/secret_service_keychain.hpp"
#include "keychain_env.hpp"
#include "refusing_keychain.hpp"
#include "memory/run_target_store.hpp"
#include "run_target/run_targets.hpp"
#include "identity_fixture.hpp"

#include <random>
#include <set>

namespace varnoth::testing {
namespace {

// These tests hold each target to one split: secret members live in a keychain entry under the
// target's id, and the row in the knowledge base keeps the rest. upsert() saves through the
// dispatcher and merged() reads both halves back as one config, so a test can compare the row, the
// entry and the joined result after each step. Some tests write a row directly through the memory
// layer to plant a cleartext secret, which a later save, the migration or start-up then has to
// move. The secret is one distinctive text, so a leak shows up in a plain substring search.
const std::string kSecret = "wJalrXUtnFEMI-K7MDENG-secret";

// extra is placed right before the closing brace, so it must be empty or start with a comma. The
// text is also compared with stored configs, so the order of members counts.
std::string emr_config(const std::string& extra) {
    return R"({"configured":true,"region":"eu-west-1","application_id":"app","execution_role_arn":"arn",)"
           R"("s3_staging_bucket":"b")" + extra + "}";
}

Json upsert(const IdentityRuntime& rt, const std::string& id, const std::string& config) {
    Json args = {{"runTargetId", id}, {"kind", "aws_emr_serverless"}, {"name", "E"}, {"configJson", config}};
    Answer answer = call(rt.dispatcher(), "upsert_run_target", args.dump());
    // EXPECT, not ASSERT: the ASSERT macros return without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(answer.ok) << answer.body;
    // Checked on each save made through this helper, so a test that uses it also proves that the
    // answer does not show the secret.
    EXPECT_EQ(answer.body.find(kSecret), std::string::npos) << "secret in answer: " << answer.body;
    return answer.ok ? Json::parse(answer.body) : Json();
}

// Reads through run_target::get_run_target, which adds the secrets to the row's config. The save
// and list commands leave them out of their answers. An unknown id gives a null JSON value.
Json merged(const IdentityRuntime& rt, SecretStore& keychain, const std::string& id) {
    auto row = run_target::get_run_target(rt.kb(), keychain, id);
    return row ? Json::parse(row->config_json) : Json();
}


class RunTargetCommands : public ::testing::Test {
protected:
    // Declared before rt, which is built from it. Both hold the same keychain, so a test can look
    // at what the commands stored.
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    IdentityRuntime rt{keychain};
};

TEST_F(RunTargetCommands, FreshKnowledgeBaseListsTheSixSeedsWithoutSecretKeys) {
    Answer answer = call(rt.dispatcher(), "list_run_targets");
    ASSERT_TRUE(answer.ok) << answer.body;
    // Searches for the member names, so even an empty or masked secret member would be noticed.
    for (const char* key : {"secret_access_key", "session_token", "service_account_key_json"})
        EXPECT_EQ(answer.body.find(key), std::string::npos) << key;
    Json rows = Json::parse(answer.body);
    std::set<std::string> ids;
    for (const auto& row : rows) ids.insert(row["run_target_id"].get<std::string>());
    EXPECT_EQ(ids, (std::set<std::string>{"rt_local_stub", "rt_local_filesystem", "rt_aws_glue",
                                          "rt_aws_emr_serverless", "rt_gcp_dataproc", "rt_gcp_bigquery"}));
    for (const auto& row : rows) {
        if (row["run_target_id"] == "rt_aws_emr_serverless") {
            // config_json is text that itself holds JSON, so it is parsed a second time.
            EXPECT_EQ(Json::parse(row["config_json"].get<std::string>())["access_key_id"], "REPLACE_ME");
        }
    }

    // The limit is raised to at least one: 0 and -3 both give a single row. 1000 gives the six
    // rows there are.
    EXPECT_EQ(rt.ok("list_run_targets", {{"limit", 0}}).size(), 1u);
    EXPECT_EQ(rt.ok("list_run_targets", {{"limit", -3}}).size(), 1u);
    EXPECT_EQ(rt.ok("list_run_targets", {{"limit", 1000}}).size(), 6u);
}

TEST_F(RunTargetCommands, UpsertKeepsReplacesAndRemovesTheSecret) {
    Json row = upsert(rt, "rt_emr", emr_config(R"(,"access_key_id":"AKID","secret_access_key":")" + kSecret + "\""));
    // Only the secret member is taken out; the others keep their text and order.
    EXPECT_EQ(row["config_json"], emr_config(R"(,"access_key_id":"AKID")"));
    // The entry is a JSON object keyed by member name, which leaves room for more than one secret
    // per target.
    EXPECT_EQ(keychain->get("dev.varnoth.desktop.run_targets", "rt_emr"),
              Json({{"secret_access_key", kSecret}}).dump());
    EXPECT_EQ(memory::find_run_target_row(rt.kb(), "rt_emr")->config_json.find(kSecret), std::string::npos);
    EXPECT_EQ(merged(rt, *keychain, "rt_emr")["secret_access_key"], kSecret);

    // Absent: kept. Another value: replaced. Empty string: removed, and the entry goes with it.
    upsert(rt, "rt_emr", emr_config(""));
    EXPECT_EQ(merged(rt, *keychain, "rt_emr")["secret_access_key"], kSecret);
    // The new value contains kSecret, so the leak check in upsert() covers it too.
    upsert(rt, "rt_emr", emr_config(R"(,"secret_access_key":"second-)" + kSecret + "\""));
    EXPECT_EQ(merged(rt, *keychain, "rt_emr")["secret_access_key"], "second-" + kSecret);
    upsert(rt, "rt_emr", emr_config(R"(,"secret_access_key":"")"));
    EXPECT_FALSE(merged(rt, *keychain, "rt_emr").contains("secret_access_key"));
    EXPECT_EQ(keychain->get("dev.varnoth.desktop.run_targets", "rt_emr"), std::nullopt);
}

TEST_F(RunTargetCommands, NewIdIgnoresAnEntryLeftBehindAndTextThatIsNotJsonIsStoredAsIs) {
    // The entry is there before any row with this id. A new target must not take over a secret
    // left by an earlier one of the same name.
    keychain->set("dev.varnoth.desktop.run_targets", "rt_new", Json({{"secret_access_key", kSecret}}).dump());
    upsert(rt, "rt_new", emr_config(""));
    EXPECT_FALSE(merged(rt, *keychain, "rt_new").contains("secret_access_key"));

    // Stored as sent; the answer masks it whole, since where its secrets are cannot be told.
    Json row = upsert(rt, "rt_text", "{not json");
    EXPECT_EQ(memory::find_run_target_row(rt.kb(), "rt_text")->config_json, "{not json");
    EXPECT_EQ(row["config_json"], "{}");
}

// The first save hits a seeded row and the second adds a new one. Neither config names a secret,
// so both must work although the keychain refuses.
TEST(RunTargetWithoutKeychain, ATargetWithoutSecretsSavesAndReadsAndOneWithASecretIsRefused) {
    auto keychain = std::make_shared<RefusingKeychain>("the desktop keychain is not reachable");
    IdentityRuntime rt{keychain};
    const Json local = {{"runTargetId", "rt_local_stub"}, {"kind", "local_stub"}, {"name", "Local Machine"}, {"configJson", "{}"}};
    EXPECT_EQ(rt.ok("upsert_run_target", local)["name"], "Local Machine");
    Json added = local;
    added["runTargetId"] = "rt_new_local";
    added["configJson"] = R"({"root":"/data"})";
    EXPECT_EQ(rt.ok("upsert_run_target", added)["config_json"], R"({"root":"/data"})");
    EXPECT_EQ(run_target::get_run_target(rt.kb(), *keychain, "rt_new_local")->config_json, R"({"root":"/data"})");

    // A secret, or clearing one, needs the keychain: refused with its words, nothing stored.
    for (const char* config : {R"({"secret_access_key":"s"})", R"({"session_token":""})"}) {
        Json emr = {{"runTargetId", "rt_emr"}, {"kind", "aws_emr_serverless"}, {"name", "E"}, {"configJson", config}};
        EXPECT_EQ(rt.error("upsert_run_target", emr), "the desktop keychain is not reachable") << config;
    }
    // The refusal must come before the row is written, or a target would be left without its
    // secret.
    EXPECT_EQ(memory::find_run_target_row(rt.kb(), "rt_emr"), std::nullopt);
}

TEST_F(RunTargetCommands, CleartextSecretsStillMoveWhenASaveNamesNoSecret) {
    // This first save makes the target exist. The next line then overwrites its row directly, past
    // the splitting, to plant a cleartext secret.
    upsert(rt, "rt_old", "{}");
    memory::upsert_run_target_row(rt.kb(), "rt_old", "aws_emr_serverless", "E", emr_config(R"(,"secret_access_key":")" + kSecret + "\""));
    // The new config has no secret member and replaces the row. Unless the old secret is moved to
    // the keychain as part of this save, it would be lost.
    upsert(rt, "rt_old", emr_config(""));
    EXPECT_EQ(memory::find_run_target_row(rt.kb(), "rt_old")->config_json.find(kSecret), std::string::npos);
    EXPECT_EQ(merged(rt, *keychain, "rt_old")["secret_access_key"], kSecret);
}

TEST_F(RunTargetCommands, UpsertOverTheSizeLimitStoresNothing) {
    // The filler alone is as long as the limit, so the text around it takes the config over. The
    // size in the message is that of the whole config.
    std::string big = emr_config(R"(,"name":")" + std::string(262'144, 'x') + "\"");
    EXPECT_EQ(rt.error("upsert_run_target", {{"runTargetId", "rt_big"}, {"kind", "k"}, {"name", "n"}, {"configJson", big}}),
              "KB metadata contract violation: 'run_targets.config_json' payload is " + std::to_string(big.size()) +
                  " bytes (limit 262144 bytes)");
    EXPECT_EQ(memory::find_run_target_row(rt.kb(), "rt_big"), std::nullopt);
}

TEST_F(RunTargetCommands, FailedRowWriteRestoresThePreviousEntry) {
    upsert(rt, "rt_emr", emr_config(R"(,"secret_access_key":")" + kSecret + "\""));
    // The trigger blocks updates and not inserts, so the target has to be saved before it is
    // created. From here on the keychain can be written while the row cannot.
    rt.kb().acquire()->execute(
        "CREATE TRIGGER refuse_update BEFORE UPDATE ON run_targets BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
    std::string error = rt.error("upsert_run_target", {{"runTargetId", "rt_emr"}, {"kind", "k"}, {"name", "n"},
                                                       {"configJson", emr_config(R"(,"secret_access_key":"new")")}});
    EXPECT_NE(error.find("disk says no"), std::string::npos) << error;
    // The row still holds the old config, so the entry has to hold the old secret and not "new".
    EXPECT_EQ(merged(rt, *keychain, "rt_emr")["secret_access_key"], kSecret);
}

TEST_F(RunTargetCommands, DeleteRemovesRowAndEntryAndSetPipelineTargetTakesNull) {
    upsert(rt, "rt_emr", emr_config(R"(,"secret_access_key":")" + kSecret + "\""));
    EXPECT_EQ(rt.ok("delete_run_target", {{"runTargetId", "rt_emr"}}), Json(nullptr));
    EXPECT_EQ(memory::find_run_target_row(rt.kb(), "rt_emr"), std::nullopt);
    EXPECT_EQ(keychain->get("dev.varnoth.desktop.run_targets", "rt_emr"), std::nullopt);
    // Deleting an id that was never there is no error and gives the same null.
    EXPECT_EQ(rt.ok("delete_run_target", {{"runTargetId", "rt_never"}}), Json(nullptr));

    rt.kb().acquire()->execute("INSERT INTO pipeline_specs (pipeline_id, name, spec_json) VALUES ('p1', 'P', '{}')");
    // Reads the column afresh on each call. A NULL in it comes back as nullopt.
    auto target_of = [&] { return rt.kb().acquire()->query_text("SELECT run_target_id FROM pipeline_specs"); };
    rt.ok("set_pipeline_run_target", {{"pipelineId", "p1"}, {"runTargetId", "rt_aws_glue"}});
    EXPECT_EQ(target_of(), "rt_aws_glue");
    rt.ok("set_pipeline_run_target", {{"pipelineId", "p1"}, {"runTargetId", nullptr}});
    EXPECT_EQ(target_of(), std::nullopt);
    // A pipeline that does not exist is not reported: the command answers null as usual.
    EXPECT_EQ(rt.ok("set_pipeline_run_target", {{"pipelineId", "p_missing"}, {"runTargetId", "x"}}), Json(nullptr));
}

TEST_F(RunTargetCommands, CleartextSecretsOfEarlierVersionsMoveToTheKeychain) {
    // Written directly to the row, so the key stays in cleartext. The empty session_token is there
    // to show what counts as a secret to move.
    memory::upsert_run_target_row(rt.kb(), "rt_old", "gcp_dataproc", "Old",
                                  R"({"configured":true,"service_account_key_json":")" + kSecret +
                                      R"(","session_token":""})");
    RefusingKeychain broken;
    // With a keychain that refuses, nothing counts as moved and the row keeps its cleartext.
    // Clearing the row first would lose the key for good.
    EXPECT_EQ(run_target::migrate_cleartext_secrets(rt.kb(), broken), 0);
    EXPECT_NE(memory::find_run_target_row(rt.kb(), "rt_old")->config_json.find(kSecret), std::string::npos);

    // Counts the targets moved: one, although the seeded rows were looked at too.
    EXPECT_EQ(run_target::migrate_cleartext_secrets(rt.kb(), *keychain), 1);
    // The filled key is gone from the row, while the empty session_token stays, as there is
    // nothing in it to move.
    EXPECT_EQ(memory::find_run_target_row(rt.kb(), "rt_old")->config_json, R"({"configured":true,"session_token":""})");
    EXPECT_EQ(merged(rt, *keychain, "rt_old")["service_account_key_json"], kSecret);
    // The seeded placeholder is no secret: it stays where it is.
    EXPECT_NE(memory::find_run_target_row(rt.kb(), "rt_aws_emr_serverless")->config_json.find("REPLACE_ME"),
              std::string::npos);
}

TEST(RunTargetStartUp, OpeningMovesCleartextSecretsBeforeTheKnowledgeBaseIsPublished) {
    TempDir dir;
    {
        // The inner block ends the life of this knowledge base before start-up opens the same
        // directory.
        KnowledgeBase earlier = KnowledgeBase::init(dir / "knowledge.db");
        memory::upsert_run_target_row(earlier, "rt_old", "aws_emr_serverless", "Old",
                                      R"({"configured":true,"secret_access_key":")" + kSecret + "\"}");
    }
    auto keychain = std::make_shared<InMemoryKeychain>();
    // Has to come before run_startup_task, which moves the secret during start-up and must find
    // this keychain.
    use_keychain(keychain);
    auto app = AppState::create();
    run_startup_task(*app, dir.path());
    KnowledgeBaseRef kb = app->knowledge_base->get();
    // ASSERT, because the next line dereferences kb.
    ASSERT_TRUE(kb);
    EXPECT_EQ(memory::find_run_target_row(*kb, "rt_old")->config_json, R"({"configured":true})");
    EXPECT_EQ(keychain->get("dev.varnoth.desktop.run_targets", "rt_old"), Json({{"secret_access_key", kSecret}}).dump());
}

TEST(RunTargetWithoutKnowledgeBase, EveryCommandSaysDatabaseNotInitialized) {
    // Built without a knowledge base. The arguments are complete enough for each command to get
    // past reading them, so the message is about the database and not about a missing member.
    auto runtime = build_app_runtime(nullptr);
    for (const auto& [name, args] :
         std::vector<std::pair<std::string, Json>>{{"list_run_targets", Json::object()},
                                                   {"delete_run_target", {{"runTargetId", "x"}}},
                                                   {"set_pipeline_run_target", {{"pipelineId", "p"}}},
                                                   {"upsert_run_target",
                                                    {{"runTargetId", "x"}, {"kind", "k"}, {"name", "n"}, {"configJson", "{}"}}}})
        EXPECT_EQ(call_error(*runtime->dispatcher, name, args), "Database not initialized") << name;
}

TEST(RunTargetRealKeychain, SecretRoundTripsThroughTheTestKeyring) {
    REQUIRE_TEST_KEYRING();
    auto keychain = std::make_shared<SecretServiceKeychain>();
    IdentityRuntime rt(keychain);
    // A random id keeps the entry apart from those of other runs in the same keyring.
    const std::string id = "rt_real_" + std::to_string(std::random_device{}());
    upsert(rt, id, emr_config(R"(,"secret_access_key":")" + kSecret + "\""));
    EXPECT_EQ(merged(rt, *keychain, id)["secret_access_key"], kSecret);
    // Deleting through the command is part of the test and also takes the entry out of the keyring
    // again.
    rt.ok("delete_run_target", {{"runTargetId", id}});
    EXPECT_EQ(keychain->get("dev.varnoth.desktop.run_targets", id), std::nullopt);
}

}  // namespace
}  // namespace varnoth::testing
