#include "query_engine/cloud/rest_json_engine.hpp"

#include "common/json_describe.hpp"
#include "common/unicode_text.hpp"
#include "query_engine/cloud/text_decoding.hpp"
#include "query_engine/embedded/file_tables.hpp"
#include "query_engine/kinds.hpp"

#include <nlohmann/json.hpp>

#include <fstream>

namespace varnoth {

namespace rest_json {

namespace {

std::string debug_quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// RFC 6901 evaluation; nullptr when nothing is there.
const Json* evaluate_pointer(const Json& document, const std::string& pointer) {
    const Json* current = &document;
    size_t pos = 1;
    while (pos <= pointer.size()) {
        const size_t end = std::min(pointer.find('/', pos), pointer.size());
        std::string token;
        for (size_t i = pos; i < end; ++i) {
            if (pointer[i] == '~' && i + 1 < end && (pointer[i + 1] == '0' || pointer[i + 1] == '1')) {
                token += pointer[i + 1] == '0' ? '~' : '/';
                ++i;
            } else if (pointer[i] == '~') {
                return nullptr;
            } else {
                token += pointer[i];
            }
        }
        pos = end + 1;
        if (current->is_object()) {
            const auto it = current->find(token);
            if (it == current->end()) return nullptr;
            current = &*it;
        } else if (current->is_array()) {
            if (token.empty() || (token.size() > 1 && token[0] == '0') ||
                token.find_first_not_of("0123456789") != std::string::npos || token.size() > 18)
                return nullptr;
            const size_t index = std::stoull(token);
            if (index >= current->size()) return nullptr;
            current = &(*current)[index];
        } else {
            return nullptr;
        }
    }
    return current;
}

}  // namespace

std::string normalize_json_pointer(const std::optional<std::string>& pointer) {
    if (!pointer) return "";
    std::string trimmed(text::trim(*pointer));
    if (trimmed.empty() || trimmed[0] == '/') return trimmed;
    return "/" + trimmed;
}

const Json& resolve_rows_array(const Json& document, const std::string& pointer) {
    if (!pointer.empty()) {
        const Json* found = evaluate_pointer(document, pointer);
        if (!found) throw Error("JSON pointer " + debug_quoted(pointer) + " did not match any value");
        if (!found->is_array()) throw Error("Expected a JSON array at pointer " + debug_quoted(pointer));
        return *found;
    }
    if (document.is_array()) return document;
    if (document.is_object()) {
        for (const char* member : {"value", "results", "data", "items"}) {
            const auto it = document.find(member);
            if (it != document.end() && it->is_array()) return *it;
        }
    }
    throw Error("Expected a top-level JSON array, or an object with a row array in one of: value (OData), results, "
                "data, items. For other shapes set JSON Pointer, e.g. /value for OData.");
}

Json flatten_row(const Json& row) {
    Json out = Json::object();
    const auto flatten_field = [&](const std::string& key, const Json& value) {
        out[key] = value.is_structured() ? Json(value.dump()) : value;
    };
    if (row.is_object()) {
        for (const auto& [key, value] : row.items()) flatten_field(key, value);
    } else {
        flatten_field("value", row);
    }
    return out;
}

std::string sanitize_table_name(std::string_view wanted) {
    std::string mapped;
    for (size_t i = 0; i < wanted.size(); ++i) {
        const auto c = static_cast<unsigned char>(wanted[i]);
        if (c >= 0x80) {
            // One "_" per code point: skip the continuation bytes.
            while (i + 1 < wanted.size() && (static_cast<unsigned char>(wanted[i + 1]) & 0xC0) == 0x80) ++i;
            mapped += '_';
        } else if (std::isalnum(c)) {
            mapped += static_cast<char>(std::tolower(c));
        } else {
            mapped += '_';
        }
    }
    const size_t first = mapped.find_first_not_of('_');
    if (first == std::string::npos) return "api_dataset";
    mapped = mapped.substr(first, mapped.find_last_not_of('_') - first + 1);
    if (!std::isalpha(static_cast<unsigned char>(mapped[0]))) return "api_dataset";
    return mapped;
}

}  // namespace rest_json

namespace {

// "HTTP 404 Not Found"; a code without a standard phrase leaves the second slot empty.
Error status_error(long status) {
    return Error("HTTP " + std::to_string(status) + " " + std::string(http::reason_phrase(status)));
}

}  // namespace

RestJsonEngine::RestJsonEngine(std::unique_ptr<embedded::EmbeddedSession> session, std::filesystem::path data_file,
                               std::string table_name)
    : SessionEngine(std::move(session)), data_file_(std::move(data_file)), table_name_(std::move(table_name)) {}

std::shared_ptr<RestJsonEngine> RestJsonEngine::connect(const std::string& url,
                                                        const std::optional<std::string>& json_pointer,
                                                        const std::string& table_name, const http::Headers& headers,
                                                        const RestJsonOptions& options) {
    http::Request request;
    request.url = url;
    request.headers = headers;
    request.timeout = options.timeout;
    request.max_response_bytes = options.max_body_bytes;
    request.ca_file = options.ca_file;
    http::Response response;
    try {
        response = http::send(request);
    } catch (const http::HttpError& e) {
        if (e.kind() == http::HttpError::Kind::Setup) throw Error(std::string("HTTP client: ") + e.what());
        // The body of a refused answer is never read, so only a 2xx answer's body can fail.
        if (e.status_arrived() && !http::is_success(e.status())) throw status_error(e.status());
        if (e.status_arrived()) throw Error(std::string("Body read: ") + e.what());
        throw Error(std::string("Request failed: ") + e.what());
    } catch (const Error& e) {
        throw Error(std::string("Request failed: ") + e.what());
    }
    if (!response.ok()) throw status_error(response.status);

    const std::string text = cloud::decode_body(response.body, response.header("Content-Type"));
    Json document;
    try {
        document = parse_json_text(text);
    } catch (const JsonSyntaxError& e) {
        throw Error(std::string("Invalid JSON: ") + e.what());
    }
    const Json& rows = rest_json::resolve_rows_array(document, rest_json::normalize_json_pointer(json_pointer));
    if (rows.empty()) throw Error("JSON array is empty; nothing to register");

    // The file lives in the session's private directory (0700, file 0600) and goes with it.
    auto session = std::make_unique<embedded::EmbeddedSession>();
    std::filesystem::path path;
    try {
        path = session->temp().make_file(".jsonl");
    } catch (const Error& e) {
        throw Error(std::string("Temp file: ") + e.what());
    }
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        for (const Json& row : rows) {
            std::string line;
            try {
                line = rest_json::flatten_row(row).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            } catch (const nlohmann::json::exception& e) {
                throw Error(std::string("Serialize row: ") + e.what());
            }
            out << line << '\n';
            if (!out) throw Error("Write temp: could not write " + path.string());
        }
        out.close();
        if (!out) throw Error("Write temp: could not write " + path.string());
    }
    const std::string name = rest_json::sanitize_table_name(table_name);
    try {
        // The snapshot is written once, so the layout learned here holds for every query.
        embedded::register_text_file_view(*session, name, path, {.json = true, .newline_delimited = true});
    } catch (const Error& e) {
        throw Error(std::string("RestJsonEngine register_json: ") + e.what());
    }
    return std::make_shared<RestJsonEngine>(std::move(session), path, name);
}

SchemaInfo RestJsonEngine::get_schema_info(std::string_view catalog, std::string_view schema,
                                           const CancelToken& cancel) const {
    return with_engine_kind(SessionEngine::get_schema_info(catalog, schema, cancel), kinds::kRestJson);
}

std::string_view RestJsonEngine::engine_kind() const { return kinds::kRestJson; }

}  // namespace varnoth
