// Registering one table in a lakehouse catalog on request: the catalog factory and the publish
// step shared by the inline and the named-configuration commands. Failures are answered as
// "lakehouse_catalog/{code}: {message}"; nothing is stored.
#pragma once
#include "identity/keychain.hpp"
#include "lakehouse_catalogs/catalog_kind.hpp"
#include "query_engine/lakehouse/lakehouse_catalog.hpp"

#include <memory>
#include <string>

namespace varnoth {

class KnowledgeBase;

namespace lakehouse_catalogs {

struct PublishToLakehouseRequest {
    std::string catalog_kind;
    std::string catalog_config_json;
    lakehouse::LakehouseTableSpec spec;

    static PublishToLakehouseRequest from_json(const Json& value);
};

struct PublishViaNamedConfigRequest {
    std::string workspace_id;
    std::string catalog_config_name;
    lakehouse::LakehouseTableSpec spec;

    static PublishViaNamedConfigRequest from_json(const Json& value);
};

// One client for the kind from its settings; no request is sent. InvalidSpec for settings that
// do not decode; Backend for a kind whose client this build does not have.
std::unique_ptr<lakehouse::LakehouseCatalog> build_catalog(CatalogKind kind, const std::string& config_json);

// "network", "auth", "not_found", "conflict", "invalid_spec", "backend".
std::string_view publish_error_code(lakehouse::LakehouseCatalogErrorKind kind);

Json publish_to_lakehouse(const PublishToLakehouseRequest& request);
// The knowledge base is only read while resolving; the catalog call runs after that.
Json publish_via_named_config(const std::shared_ptr<KnowledgeBase>& kb, SecretStore& keychain,
                              const PublishViaNamedConfigRequest& request);

}  // namespace lakehouse_catalogs
}  // namespace varnoth
