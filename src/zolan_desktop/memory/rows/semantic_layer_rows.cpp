/*
 * Ties the keys of the semantic-layer records to their struct members and loads the records of one
 * schema signature. Each schema() pairs key strings with member pointers in a table built on first
 * use. read_semantic_layer_bundle runs one query per table on the caller's connection, and
 * read_for_signature turns each result into records of the requested type. List order comes from
 * the ORDER BY clauses alone, as nothing is sorted afterwards.
 */
#include "zolan_desktop/memory/rows/semantic_layer_rows.hpp"

#include "zolan_desktop/memory/connection.hpp"

namespace varnoth::memory {

// The keys are literals beside the member pointers, so renaming a member does not change its key,
// and removing one stops the build until its line goes too. A member added to the struct but not
// listed here still compiles and is simply not covered by the schema.
const RecordSchema<SemanticEntityRow>& SemanticEntityRow::schema() {
    using R = SemanticEntityRow;
    // A function-local static is built on the first call, and the language makes concurrent first
    // calls wait for that one build. It lives until the program ends, which is why a reference to
    // it can be returned.
    static const RecordSchema<R> s("SemanticEntityRow", KeyStyle::snake_case,
                                   {
                                       {"entity_id", &R::entity_id},
                                       {"schema_signature", &R::schema_signature},
                                       {"name", &R::name},
                                       {"table_binding", &R::table_binding},
                                       {"grain", &R::grain},
                                       {"description", &R::description},
                                       {"created_at", &R::created_at},
                                       {"updated_at", &R::updated_at},
                                   });
    return s;
}

// entity_id is a plain string in SemanticEntityRow but optional here, so a metric record can exist
// without naming an entity.
const RecordSchema<SemanticMetricRow>& SemanticMetricRow::schema() {
    using R = SemanticMetricRow;
    static const RecordSchema<R> s("SemanticMetricRow", KeyStyle::snake_case,
                                   {
                                       {"metric_id", &R::metric_id},
                                       {"schema_signature", &R::schema_signature},
                                       {"name", &R::name},
                                       {"expression_sql", &R::expression_sql},
                                       {"grain", &R::grain},
                                       {"dialect", &R::dialect},
                                       {"entity_id", &R::entity_id},
                                       {"description", &R::description},
                                       {"created_at", &R::created_at},
                                       {"updated_at", &R::updated_at},
                                   });
    return s;
}

// A join has no name member, which is why the bundle sorts joins by their two tables.
const RecordSchema<SemanticJoinRow>& SemanticJoinRow::schema() {
    using R = SemanticJoinRow;
    static const RecordSchema<R> s("SemanticJoinRow", KeyStyle::snake_case,
                                   {
                                       {"join_id", &R::join_id},
                                       {"schema_signature", &R::schema_signature},
                                       {"left_table", &R::left_table},
                                       {"left_key", &R::left_key},
                                       {"right_table", &R::right_table},
                                       {"right_key", &R::right_key},
                                       {"cardinality", &R::cardinality},
                                       {"description", &R::description},
                                       {"created_at", &R::created_at},
                                       {"updated_at", &R::updated_at},
                                   });
    return s;
}

// scope is the only optional member. An absent scope and an empty string are different values, so
// code that reads the record must test for absence and not for emptiness.
const RecordSchema<SemanticSynonymRow>& SemanticSynonymRow::schema() {
    using R = SemanticSynonymRow;
    static const RecordSchema<R> s("SemanticSynonymRow", KeyStyle::snake_case,
                                   {
                                       {"synonym_id", &R::synonym_id},
                                       {"schema_signature", &R::schema_signature},
                                       {"term", &R::term},
                                       {"canonical", &R::canonical},
                                       {"scope", &R::scope},
                                       {"created_at", &R::created_at},
                                       {"updated_at", &R::updated_at},
                                   });
    return s;
}

// policy_tag and treatment are plain strings: the record itself does not limit them to a known
// set, so a reader needs a branch for values it does not recognise.
const RecordSchema<SemanticPolicyBindingRow>& SemanticPolicyBindingRow::schema() {
    using R = SemanticPolicyBindingRow;
    static const RecordSchema<R> s("SemanticPolicyBindingRow", KeyStyle::snake_case,
                                   {
                                       {"binding_id", &R::binding_id},
                                       {"schema_signature", &R::schema_signature},
                                       {"table_name", &R::table_name},
                                       {"column_name", &R::column_name},
                                       {"policy_tag", &R::policy_tag},
                                       {"treatment", &R::treatment},
                                       {"note", &R::note},
                                       {"created_at", &R::created_at},
                                       {"updated_at", &R::updated_at},
                                   });
    return s;
}

// The lists hold records that have schemas of their own, so a key changed in one of those row
// schemas changes the bundle's JSON as well. The signature stands at the top and again in each
// row, with the same value, because the queries filter on it.
const RecordSchema<SemanticLayerBundle>& SemanticLayerBundle::schema() {
    using R = SemanticLayerBundle;
    static const RecordSchema<R> s("SemanticLayerBundle", KeyStyle::snake_case,
                                   {
                                       {"schema_signature", &R::schema_signature},
                                       {"entities", &R::entities},
                                       {"metrics", &R::metrics},
                                       {"joins", &R::joins},
                                       {"synonyms", &R::synonyms},
                                       {"policy_bindings", &R::policy_bindings},
                                   });
    return s;
}

namespace {

// R appears in no parameter, so each call must name it. The SQL must use ?1 as its only
// placeholder and select from the table whose columns match R.
template <Record R>
std::vector<R> read_for_signature(Connection& conn, const std::string& sql, const std::string& schema_signature) {
    // The signature is bound as a value and not pasted into the text, so quotes inside it cannot
    // change the statement.
    auto stmt = conn.query(sql, {schema_signature});
    return read_records<R>(stmt);
}

}  // namespace

// The five queries run one after the other and no transaction is opened here. A caller that needs
// all lists to show the same moment while others write must hold a transaction on conn around this
// call.
SemanticLayerBundle read_semantic_layer_bundle(Connection& conn, const std::string& schema_signature) {
    SemanticLayerBundle b;
    // Taken from the argument and not from a row, so the bundle carries its signature even when
    // all five lists are empty.
    b.schema_signature = schema_signature;
    b.entities = read_for_signature<SemanticEntityRow>(
        conn, "SELECT * FROM semantic_entity WHERE schema_signature = ?1 ORDER BY name COLLATE BINARY",
        schema_signature);
    b.metrics = read_for_signature<SemanticMetricRow>(
        conn, "SELECT * FROM semantic_metric WHERE schema_signature = ?1 ORDER BY name COLLATE BINARY",
        schema_signature);
    // right_table only decides between joins with the same left_table. For example
    // orders-customers, customers-orders and orders-Items come out as customers-orders,
    // orders-Items, orders-customers, because the byte of "I" is lower than that of "c".
    b.joins = read_for_signature<SemanticJoinRow>(
        conn,
        "SELECT * FROM semantic_join WHERE schema_signature = ?1 "
        "ORDER BY left_table COLLATE BINARY, right_table COLLATE BINARY",
        schema_signature);
    b.synonyms = read_for_signature<SemanticSynonymRow>(
        conn, "SELECT * FROM semantic_synonym WHERE schema_signature = ?1 ORDER BY term COLLATE BINARY",
        schema_signature);
    // Sorting by table first keeps the bindings of one table next to each other, with its columns
    // in byte order.
    b.policy_bindings = read_for_signature<SemanticPolicyBindingRow>(
        conn,
        "SELECT * FROM semantic_policy_binding WHERE schema_signature = ?1 "
        "ORDER BY table_name COLLATE BINARY, column_name COLLATE BINARY",
        schema_signature);
    return b;
}

}  // namespace varnoth::memory
