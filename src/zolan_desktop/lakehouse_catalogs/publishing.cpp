/*
 * Registers one table in an external catalog through a client built from JSON settings. The inline
 * request brings the catalog kind and settings itself; the named request first resolves them from
 * the knowledge base and keychain. Both then meet in publish_to_catalog, which builds the client,
 * registers the table and turns catalog errors into coded text. Failures found before that point
 * write their code into the message themselves.
 */
#include "lakehouse_catalogs/publishing.hpp"

#include "lakehouse_catalogs/biglake_catalog.hpp"
#include "lakehouse_catalogs/glue_catalog.hpp"
#include "lakehouse_catalogs/catalog_configs.hpp"
#include "lakehouse_catalogs/unity_catalog.hpp"
#include "query_engine/record_reading.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::lakehouse_catalogs {

namespace {

using lakehouse::LakehouseCatalogError;
using Kind = lakehouse::LakehouseCatalogErrorKind;

// A kind's settings; text that does not decode is InvalidSpec "{label} config JSON parse: …".
template <class Config>
Config read_catalog_config(const char* label, const std::string& config_json) {
    try {
        // Whatever the decoder throws becomes a catalog error, so publish_to_catalog can code it
        // like the others: "lakehouse_catalog/invalid_spec: Unity config JSON parse: …".
        return Config::from_json_text(config_json);
    } catch (const std::exception& e) {
        throw LakehouseCatalogError(Kind::InvalidSpec, std::string(label) + " config JSON parse: " + e.what());
    }
}

Json publish_to_catalog(CatalogKind kind, const std::string& config_json, const lakehouse::LakehouseTableSpec& spec) {
    try {
        // Building the client is inside the try as well, so bad settings and a failed registration
        // are answered in the same form. Exceptions of other types pass through unchanged.
        return build_catalog(kind, config_json)->register_table(spec).to_json();
    } catch (const LakehouseCatalogError& e) {
        throw Error("lakehouse_catalog/" + std::string(publish_error_code(e.kind())) + ": " + e.message());
    }
}

}  // namespace

PublishToLakehouseRequest PublishToLakehouseRequest::from_json(const Json& value) {
    static const record_reading::RecordShape shape{
        "PublishToLakehouseRequest", {"catalog_kind", "catalog_config_json", "spec"}, {true, true, true}};
    PublishToLakehouseRequest r;
    // The index is the field's place in the shape's name list, so the names and these tests must
    // be changed together.
    record_reading::read_record(value, shape, [&](std::size_t i, const Json& v) {
        if (i == 0) r.catalog_kind = record_reading::read_string(v);
        if (i == 1) r.catalog_config_json = record_reading::read_string(v);
        if (i == 2) r.spec = lakehouse::LakehouseTableSpec::from_json(v);
    });
    return r;
}

PublishViaNamedConfigRequest PublishViaNamedConfigRequest::from_json(const Json& value) {
    static const record_reading::RecordShape shape{
        "PublishViaNamedConfigRequest", {"workspace_id", "catalog_config_name", "spec"}, {true, true, true}};
    PublishViaNamedConfigRequest r;
    // Same pairing of index and name as in the inline request; only the first two fields differ.
    record_reading::read_record(value, shape, [&](std::size_t i, const Json& v) {
        if (i == 0) r.workspace_id = record_reading::read_string(v);
        if (i == 1) r.catalog_config_name = record_reading::read_string(v);
        if (i == 2) r.spec = lakehouse::LakehouseTableSpec::from_json(v);
    });
    return r;
}

std::unique_ptr<lakehouse::LakehouseCatalog> build_catalog(CatalogKind kind, const std::string& config_json) {
    if (kind == CatalogKind::Unity)
        return UnityLakehouseCatalog::from_config(read_catalog_config<UnityCatalogConfig>("Unity", config_json));
    if (kind == CatalogKind::BigLake)
        return BigLakeLakehouseCatalog::from_config(read_catalog_config<BigLakeCatalogConfig>("BigLake", config_json));
    // Glue is what remains after the two tests above, so a new catalog kind needs its own test
    // before this line.
    return GlueLakehouseCatalog::from_config(read_catalog_config<GlueCatalogConfig>("Glue", config_json));
}

std::string_view publish_error_code(Kind kind) {
    switch (kind) {
        case Kind::Network: return "network";
        case Kind::Auth: return "auth";
        case Kind::NotFound: return "not_found";
        case Kind::Conflict: return "conflict";
        case Kind::InvalidSpec: return "invalid_spec";
        case Kind::Backend: return "backend";
    }
    // Reached by a value that matches no case above; it is reported as a backend failure.
    return "backend";
}

Json publish_to_lakehouse(const PublishToLakehouseRequest& request) {
    auto kind = parse_catalog_kind(request.catalog_kind);
    // Checked before publish_to_catalog, so the code is written out by hand. A kind such as "hive"
    // is the caller's mistake and is thrown as InvalidInput.
    if (!kind)
        throw InvalidInput("lakehouse_catalog/invalid_spec: unknown catalog_kind `" + request.catalog_kind +
                           "` (expected glue|unity|biglake)");
    return publish_to_catalog(*kind, request.catalog_config_json, request.spec);
}

Json publish_via_named_config(const std::shared_ptr<KnowledgeBase>& kb, SecretStore& keychain,
                              const PublishViaNamedConfigRequest& request) {
    // Declared outside the try so that the result outlives it and "nothing found" can be told
    // apart from "resolving failed".
    std::optional<ResolvedCatalogConfig> resolved;
    try {
        resolved = resolve_catalog_config_for_publish(*kb, keychain, request.workspace_id, request.catalog_config_name);
    } catch (const std::exception& e) {
        // A failure while resolving gets the code "resolve", which is not among the codes of
        // publish_error_code.
        throw Error(std::string("lakehouse_catalog/resolve: ") + e.what());
    }
    if (!resolved)
        throw Error("lakehouse_catalog/not_found: no config named `" + request.catalog_config_name +
                    "` in workspace `" + request.workspace_id + "`");
    auto kind = parse_catalog_kind(resolved->kind);
    // Here the bad text comes from the stored configuration and not from the request, so it is a
    // plain Error rather than InvalidInput.
    if (!kind) throw Error("lakehouse_catalog/invalid_spec: stored kind `" + resolved->kind + "` is unknown");
    return publish_to_catalog(*kind, resolved->config_json, request.spec);
}

}  // namespace varnoth::lakehouse_catalogs
