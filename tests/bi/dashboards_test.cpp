// Saved dashboards and their owners, layout snapshots and the widget result cache.
#include "bi/bi_fixture.hpp"
#include "memory/identity_store.hpp"
#include "memory/knowledge_base.hpp"

namespace varnoth::testing {
namespace {

// Drives dashboard, snapshot and widget cache commands against a fresh knowledge base and checks
// the JSON or exact error text they answer. Raw SQL does what the commands do not offer: it reads
// the owner column, which the returned records leave out, and it backdates rows so that order and
// expiry can be tested without waiting. The cache tests write and read through one shared key, so
// repeated stores land on the same row and the hit count builds up from step to step; their
// statements depend on that order.
class Dashboards : public BiTest {
protected:
    // Fields in extra replace or join the defaults, so a test names just what it varies. Passing
    // only an owner still saves the name Sales with an empty widget list. The result is the new
    // row's id.
    std::int64_t save(const Json& extra = Json::object()) {
        Json args = {{"name", "Sales"}, {"configuration", "{\"widgets\":[]}"}};
        args.update(extra);
        return ok("save_dashboard", args).get<std::int64_t>();
    }
    std::string owner_of(std::int64_t id) { return text("SELECT owner FROM dashboards WHERE id = " + std::to_string(id)); }
};

// A non-blank argument wins after trimming. Otherwise the identity mode sets the order: display
// name then email for local, session email then session display name for oidc with a session. The
// user id comes after those.
TEST_F(Dashboards, OwnerComesFromTheArgumentElseTheIdentityByMode) {
    struct Case {
        const char* label;
        // Null here means that the owner argument is left out of the call, not that it is sent as
        // null.
        Json owner;
        const char* mode;
        const char* session;
        const char* email;
        const char* display;
        std::string want;
    };
    // A signed-in session supplies the person's email and display name.
    exec("INSERT INTO identity_sessions (session_id, user_id, subject, issuer, email, display_name, id_token_hash, "
         "expires_at) VALUES ('s1', 'u_oidc', 'sub', 'iss', 'x@y', 'X', 'h', '2000-01-01T00:00:00+00:00'), "
         "('s2', 'u_oidc', 'sub2', 'iss', '  ', 'Sam', 'h', '2000-01-01T00:00:00+00:00')");
    // Session s2 holds a blank email, so the owner moves on to its display name Sam and not to the
    // configured e@x. Both sessions have an expires_at in 2000 and still name the owner, so this
    // lookup does not depend on expiry.
    const Case cases[] = {
        {"trimmed argument", "  Bo  ", "local", "", "e@x", "Dee", "Bo"},
        {"blank argument falls back", "   ", "local", "", "e@x", "Dee", "Dee"},
        {"local: display name first", nullptr, "local", "", "e@x", "Dee", "Dee"},
        {"oidc with a session: email first", nullptr, "oidc", "s1", "e@x", "Dee", "x@y"},
        {"oidc with a session, blank email", nullptr, "oidc", "s2", "e@x", "Dee", "Sam"},
        {"oidc without a session: display first", nullptr, "oidc", "", "e@x", "Dee", "Dee"},
        {"identity values kept untrimmed", nullptr, "local", "", "e@x", " Dee ", " Dee "},
        {"local, blank display: email", nullptr, "local", "", "e@x", "", "e@x"},
    };
    // Each pass writes all four identity keys, so no case inherits a value from the one before it.
    for (const Case& c : cases) {
        kb_->meta_set("identity.mode", c.mode);
        kb_->meta_set("identity.oidc.current_session", c.session);
        kb_->meta_set("identity.user_email", c.email);
        kb_->meta_set("identity.user_display_name", c.display);
        Json extra = Json::object();
        if (!c.owner.is_null()) extra["owner"] = c.owner;
        EXPECT_EQ(owner_of(save(extra)), c.want) << c.label;
    }
    // Nothing but the user id left.
    kb_->meta_set("identity.mode", "local");
    // The last table case left e@x behind, so the email must be emptied too before the user id can
    // be reached.
    kb_->meta_set("identity.user_email", "");
    kb_->meta_set("identity.user_display_name", "");
    EXPECT_EQ(owner_of(save()), kb_->get_user_identity().user_id);

    // An identity that cannot be read is absorbed.
    kb_->meta_set("identity.mode", "oidc");
    kb_->meta_set("identity.oidc.current_session", "s1");
    // With oidc mode on and s1 current, the missing table makes the session lookup fail. The save
    // must still succeed, with the fixed owner local-user.
    exec("DROP TABLE identity_sessions");
    EXPECT_EQ(owner_of(save()), "local-user");
}

TEST_F(Dashboards, RecordsAreStoredAsReceivedAndNeverCarryTheOwner) {
    // The configuration is deliberately broken JSON: it is stored as text and comes back
    // unchanged, not parsed or refused.
    const std::int64_t first = save({{"description", ""}, {"configuration", "{unclosed"}});
    const std::int64_t second = save({{"owner", "Bo"}});
    // A fixed date lets the whole record be compared exactly further down.
    exec("UPDATE dashboards SET created_at = '2020-01-01 00:00:00' WHERE id = " + std::to_string(first));
    EXPECT_GT(second, first);

    Json all = ok("get_dashboards");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]["id"], second);
    // Comparing the complete object, not single fields, is what proves that no owner key is
    // returned.
    EXPECT_EQ(all[1], Json::parse(R"({"id":)" + std::to_string(first) +
                                  R"(,"name":"Sales","description":"","configuration":"{unclosed",)"
                                  R"("created_at":"2020-01-01 00:00:00"})"));
    // An omitted description reads back as null, while the empty string given to the first
    // dashboard stays an empty string.
    EXPECT_TRUE(ok("get_dashboard_by_id", {{"id", second}})["description"].is_null());

    EXPECT_TRUE(ok("delete_dashboard", {{"id", second}}).is_null());
    EXPECT_TRUE(ok("get_dashboard_by_id", {{"id", second}}).is_null());
    // Deleting an id that does not exist answers null, just as a real deletion does.
    EXPECT_TRUE(ok("delete_dashboard", {{"id", 999}}).is_null());

    // The limit is inclusive: 262,144 bytes are stored and one byte more is refused with an error
    // naming the column.
    save({{"configuration", bytes(262'144)}});
    EXPECT_EQ(error("save_dashboard", {{"name", "n"}, {"configuration", bytes(262'145)}}),
              size_error("dashboards.configuration", 262'145));
    // The two rows are the first dashboard and the one at the size limit; the second was deleted
    // and the oversized one was never written.
    EXPECT_EQ(count("SELECT COUNT(*) FROM dashboards"), 2);
    EXPECT_EQ(error("get_dashboard_by_id", {{"id", "1"}}),
              "invalid args `id` for command `get_dashboard_by_id`: invalid type: string \"1\", expected i64");
}

TEST_F(Dashboards, SnapshotListsClampAndLookupsAreExact) {
    EXPECT_EQ(ok("list_layout_snapshots"), Json::array());
    EXPECT_TRUE(ok("get_layout_snapshot", {{"snapshotId", "snap_x"}}).is_null());
    const std::int64_t dashboard = save();
    // Seeds 600 snapshots, more than the cap of 500, so that the cap shows in the counts. Each is
    // one second later than the last, which makes snap_600 the newest.
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
         "INSERT INTO layout_snapshots (snapshot_id, spec_hash, configuration, recipe_json, proposal_id, dashboard_id, "
         "created_at) SELECT 'snap_' || i, 'h', '{}', '{}', NULL, " +
         std::to_string(dashboard) + ", datetime('2024-01-01', '+' || i || ' seconds') FROM n");
    // A missing or null limit means 100, anything below 1 becomes 1, and anything above 500
    // becomes 500.
    const std::tuple<const char*, Json, std::size_t> cases[] = {
        {"default", Json::object(), 100}, {"zero", {{"limit", 0}}, 1}, {"negative", {{"limit", -4}}, 1},
        {"huge", {{"limit", 10'000}}, 500}, {"null", {{"limit", nullptr}}, 100},
    };
    for (const auto& [label, args, want] : cases) EXPECT_EQ(ok("list_layout_snapshots", args).size(), want) << label;
    EXPECT_EQ(ok("list_layout_snapshots", {{"limit", 1}})[0]["snapshot_id"], "snap_600");

    // Snapshots outlive their dashboard: after the deletion snap_7 is still found and still holds
    // the old dashboard id.
    ok("delete_dashboard", {{"id", dashboard}});
    Json snap = ok("get_layout_snapshot", {{"snapshotId", "snap_7"}});
    EXPECT_EQ(snap["dashboard_id"], dashboard);
    EXPECT_TRUE(snap["proposal_id"].is_null());
    for (const char* miss : {"SNAP_7", " snap_7", "snap_7 "})
        EXPECT_TRUE(ok("get_layout_snapshot", {{"snapshotId", miss}}).is_null()) << miss;
    EXPECT_EQ(error("get_layout_snapshot", {{"snapshotId", bytes(262'145)}}),
              size_error("layout_snapshots.lookup_id", 262'145));
}

class WidgetCache : public BiTest {
protected:
    // Widget id, SQL hash and schema signature together identify an entry, so the same object
    // serves for storing and for looking up.
    Json key(const char* widget = "w1") { return {{"widgetId", widget}, {"sqlHash", "h"}, {"schemaSignature", "s"}}; }
    // The default result is not valid JSON on purpose, to show that the cache keeps it as plain
    // text. A later store for the same widget overwrites the entry instead of adding one.
    void store(const Json& extra = Json::object(), const char* widget = "w1") {
        Json args = key(widget);
        args["resultJson"] = "not json";
        args.update(extra);
        EXPECT_TRUE(ok("upsert_dashboard_widget_result_cache", args).is_null());
    }
};

TEST_F(WidgetCache, LifetimeIsClampedAndDefaultsToAnHour) {
    // Lifetimes are held between 60 seconds and 604,800, which is seven days of 86,400 seconds. So
    // 10 becomes 60, 600 is kept, and zero or a negative number does not mean "no expiry".
    const std::tuple<const char*, Json, std::int64_t> cases[] = {
        {"absent", Json::object(), 3600}, {"null", {{"ttlSeconds", nullptr}}, 3600}, {"zero", {{"ttlSeconds", 0}}, 60},
        {"negative", {{"ttlSeconds", -5}}, 60}, {"ten", {{"ttlSeconds", 10}}, 60}, {"kept", {{"ttlSeconds", 600}}, 600},
        {"over a week", {{"ttlSeconds", 10'000'000}}, 604'800},
    };
    for (const auto& [label, ttl, want] : cases) {
        store(ttl);
        EXPECT_EQ(ok("get_dashboard_widget_result_cache", key())["ttl_seconds"], want) << label;
    }
    // A fractional lifetime is refused as a type error, not rounded.
    EXPECT_EQ(error("upsert_dashboard_widget_result_cache", {{"widgetId", "w"}, {"sqlHash", "h"},
                                                             {"schemaSignature", "s"}, {"resultJson", "r"},
                                                             {"ttlSeconds", 1.5}}),
              "invalid args `ttlSeconds` for command `upsert_dashboard_widget_result_cache`: invalid type: floating "
              "point `1.5`, expected i64");
}

TEST_F(WidgetCache, HitsCountAStoreRefreshesAndDropsExpiredEntries) {
    EXPECT_TRUE(ok("get_dashboard_widget_result_cache", key()).is_null());
    store({{"ttlSeconds", 60}});
    // The lookup counts itself, so the first hit already reports 1.
    EXPECT_EQ(ok("get_dashboard_widget_result_cache", key()),
              Json::parse(R"({"widget_id":"w1","sql_hash":"h","schema_signature":"s","result_json":"not json",)"
                          R"("ttl_seconds":60,"hit_count":1})"));
    EXPECT_EQ(ok("get_dashboard_widget_result_cache", key())["hit_count"], 2);
    // Overwriting the entry replaces its result but keeps its count, so the next lookup reports 3
    // and not 1.
    store({{"ttlSeconds", 60}, {"resultJson", "[1]"}});
    Json third = ok("get_dashboard_widget_result_cache", key());
    EXPECT_EQ(third["hit_count"], 3);
    EXPECT_EQ(third["result_json"], "[1]");

    store({{"ttlSeconds", 60}}, "w_other");
    // Makes both entries 61 seconds old against a lifetime of 60, so both have expired.
    exec("UPDATE dashboard_widget_result_cache SET created_at = datetime('now', '-61 seconds')");
    EXPECT_TRUE(ok("get_dashboard_widget_result_cache", key()).is_null());
    // A lookup that finds an expired entry answers null but deletes nothing; the cleanup happens
    // on a store.
    EXPECT_EQ(count("SELECT COUNT(*) FROM dashboard_widget_result_cache"), 2);
    // Storing w1 again makes it live with its old count of 3. The expired lookup was not counted,
    // so the next hit is 4.
    store({{"ttlSeconds", 60}});
    EXPECT_EQ(ok("get_dashboard_widget_result_cache", key())["hit_count"], 4);
    EXPECT_EQ(text("SELECT group_concat(widget_id) FROM dashboard_widget_result_cache"), "w1")
        << "a store drops the other expired entries, which nothing would answer again";

    // The w1 entry is live here, so a null answer can only come from the changed key. A leading
    // space in any one field is enough to miss.
    for (const char* field : {"widgetId", "sqlHash", "schemaSignature"}) {
        Json near = key();
        near[field] = std::string(" ") + near[field].get<std::string>();
        EXPECT_TRUE(ok("get_dashboard_widget_result_cache", near).is_null()) << field;
        near[field] = "W1";
        EXPECT_TRUE(ok("get_dashboard_widget_result_cache", near).is_null()) << field;
    }
}

TEST_F(WidgetCache, ClearsBySignatureIncludingTheEmptyOneOrAll) {
    // Numbers the widgets w0 to w3, so the two entries with signature "a" are separate rows and
    // not one overwritten row.
    int n = 0;
    for (const char* signature : {"a", "a", "b", ""}) {
        Json args = {{"widgetId", "w" + std::to_string(n++)}, {"sqlHash", "h"}, {"schemaSignature", signature},
                     {"resultJson", "r"}};
        ok("upsert_dashboard_widget_result_cache", args);
    }
    ok("clear_dashboard_widget_result_cache", {{"schemaSignature", "a"}});
    EXPECT_EQ(count("SELECT COUNT(*) FROM dashboard_widget_result_cache"), 2);
    // An empty signature is a value to match, not a request to clear everything: it removes w3 and
    // leaves the "b" entry.
    ok("clear_dashboard_widget_result_cache", {{"schemaSignature", ""}});
    EXPECT_EQ(text("SELECT group_concat(schema_signature) FROM dashboard_widget_result_cache"), "b");
    // Null, in contrast, clears the whole cache.
    EXPECT_TRUE(ok("clear_dashboard_widget_result_cache", {{"schemaSignature", nullptr}}).is_null());
    EXPECT_EQ(count("SELECT COUNT(*) FROM dashboard_widget_result_cache"), 0);
}

TEST_F(Dashboards, EveryCommandWaitsForTheKnowledgeBase) {
    // The arguments are complete and of the right type, so the error comes from the absent
    // knowledge base and not from argument checks.
    expect_not_ready({{"save_dashboard", {{"name", "n"}, {"configuration", "c"}}},
                      {"get_dashboards", Json::object()},
                      {"get_dashboard_by_id", {{"id", 1}}},
                      {"delete_dashboard", {{"id", 1}}},
                      {"get_layout_snapshot", {{"snapshotId", "s"}}},
                      {"list_layout_snapshots", Json::object()},
                      {"get_dashboard_widget_result_cache", {{"widgetId", "w"}, {"sqlHash", "h"}, {"schemaSignature", "s"}}},
                      {"clear_dashboard_widget_result_cache", Json::object()}},
                     "Database not initialized");
    // The proposal commands word this error differently, hence the second call.
    expect_not_ready({{"enqueue_auto_dashboard_proposal", {{"goal", "g"}, {"schemaJson", "{}"}}},
                      {"enqueue_publish_embed_proposal", {{"title", "t"}, {"embedPath", "p"}}}},
                     "Knowledge base not initialized");
}

}  // namespace
}  // namespace varnoth::testing
