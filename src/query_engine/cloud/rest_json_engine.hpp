// One JSON document from an HTTP endpoint as one SQL table. The document is fetched once at
// connect: its row array is flattened to one level, written as JSON Lines into the session's
// private directory and registered; queries read that snapshot, never the endpoint again.
#pragma once
#include "common/http_client.hpp"
#include "common/json_in_place.hpp"
#include "query_engine/embedded/session_engine.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace varnoth {

struct RestJsonOptions {
    std::chrono::milliseconds timeout{120000};
    size_t max_body_bytes = 256u << 20;
    // Values and keys the document may hold: real records spend well over four bytes a value, so
    // an answer of rows within the byte cap stays within it.
    size_t max_values = 64u << 20;
    std::string ca_file;  // extra trust anchor (tests)
};

class RestJsonEngine final : public SessionEngine {
public:
    // Throws Error with the messages "Request failed: …", "HTTP <code> <reason>", "Body read: …",
    // "Invalid JSON: …", "JSON answer too large: …", the pointer and row-array messages, or the
    // registration failure.
    static std::shared_ptr<RestJsonEngine> connect(const std::string& url, const std::optional<std::string>& json_pointer,
                                                   const std::string& table_name, const http::Headers& headers,
                                                   const RestJsonOptions& options = {});

    // The session's listing, marked with the engine kind.
    SchemaInfo get_schema_info(std::string_view catalog, std::string_view schema,
                               const CancelToken& cancel = CancelToken()) const override;
    std::string_view engine_kind() const override;

    const std::string& table_name() const { return table_name_; }
    const std::filesystem::path& data_file() const { return data_file_; }

    RestJsonEngine(std::unique_ptr<embedded::EmbeddedSession> session, std::filesystem::path data_file,
                   std::string table_name);

private:
    std::filesystem::path data_file_;  // in the session's private directory, removed with it
    std::string table_name_;
};

// The steps of connect, exposed for their own tests.
namespace rest_json {
std::string normalize_json_pointer(const std::optional<std::string>& pointer);
// Hands `row` the compact text of each row of the document's row array (the normalized pointer's
// array, else the top-level search), flattened to one level, in array order. Throws Error with
// the pointer or search message before any row.
void for_each_flat_row(JsonInPlace& document, const std::string& pointer,
                       const std::function<void(const std::string& row)>& row);
std::string sanitize_table_name(std::string_view wanted);
}  // namespace rest_json

}  // namespace varnoth
