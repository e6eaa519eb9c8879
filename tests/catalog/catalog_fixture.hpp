// Catalog tests: datasets and raw rows made directly in the store.
#pragma once
#include "memory/catalog_store.hpp"
#include "support/kb_command_test.hpp"

#include <string>

namespace varnoth::testing {

class CatalogTest : public KbCommandTest {
protected:
    memory::CatalogDatasetRow add_dataset(const std::string& id, const std::string& layer = "bronze") {
        memory::CatalogDatasetInput in;
        in.dataset_id = id;
        in.name = "name " + id;
        in.layer = layer;
        in.sink_uri = "/lake/" + id;
        return memory::upsert_catalog_dataset(*kb_, in);
    }
public:
    void exec(const std::string& sql) {
        auto conn = kb_->acquire();
        conn->exec(sql);
    }
    // Moves a row's updated_at back so that list order is defined within one second.
    void age(const std::string& table, const std::string& key_column, const std::string& key, int seconds) {
        auto conn = kb_->acquire();
        conn->execute("UPDATE " + table + " SET updated_at = datetime('now', ?1) WHERE " + key_column + " = ?2",
                      {"-" + std::to_string(seconds) + " seconds", key});
    }
};

}  // namespace varnoth::testing
