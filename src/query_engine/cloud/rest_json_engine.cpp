#include "query_engine/cloud/rest_json_engine.hpp"

#include "common/json_describe.hpp"
#include "common/unicode_text.hpp"
#include "query_engine/cloud/text_decoding.hpp"
#include "query_engine/embedded/file_tables.hpp"
#include "query_engine/kinds.hpp"

#include <nlohmann/json.hpp>

#include <fstream>
#include <optional>

namespace varnoth {

namespace rest_json {

namespace {

using Type = ondemand::json_type;

std::string debug_quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The members searched for the row array when no pointer is given, in the order they win.
constexpr std::string_view kRowMembers[] = {"value", "results", "data", "items"};

// The row array of a document without a pointer: the document itself, or the first of the row
// members whose value is an array (a member given twice: its last value, as in a tree).
ondemand::array searched_rows(JsonInPlace& json) {
    if (json.document().type() == Type::array) return json.document().get_array();
    for (const std::string_view member : kRowMembers) {
        std::optional<ondemand::value> found = json.at_pointer("/" + std::string(member));
        if (found && found->type() == Type::array) return found->get_array();
    }
    throw Error("Expected a top-level JSON array, or an object with a row array in one of: value (OData), results, "
                "data, items. For other shapes set JSON Pointer, e.g. /value for OData.");
}

ondemand::array rows_array(JsonInPlace& json, const std::string& pointer) {
    if (pointer.empty()) return searched_rows(json);
    std::optional<ondemand::value> found = json.at_pointer(pointer);
    if (!found) throw Error("JSON pointer " + debug_quoted(pointer) + " did not match any value");
    if (found->type() != Type::array) throw Error("Expected a JSON array at pointer " + debug_quoted(pointer));
    return found->get_array();
}

// A scalar stays as it is; an array or object becomes a string of its compact JSON text.
Json flat_value(ondemand::value value) {
    const Type type = value.type();
    if (type != Type::array && type != Type::object) return scalar_json(value);
    std::string text;
    append_compact_json(value, text);
    return text;
}

}  // namespace

std::string normalize_json_pointer(const std::optional<std::string>& pointer) {
    if (!pointer) return "";
    std::string trimmed(text::trim(*pointer));
    if (trimmed.empty() || trimmed[0] == '/') return trimmed;
    return "/" + trimmed;
}

void for_each_flat_row(JsonInPlace& json, const std::string& pointer,
                       const std::function<void(const std::string& row)>& row) {
    for (ondemand::value item : rows_array(json, pointer)) {
        // An object row keeps its members in document order (a key given twice: its last value);
        // any other row is one column named "value".
        Json flat = Json::object();
        if (item.type() == Type::object) {
            for (ondemand::field member : item.get_object())
                flat[std::string(std::string_view(member.unescaped_key()))] = flat_value(member.value());
        } else {
            flat["value"] = flat_value(item);
        }
        std::string line;
        try {
            line = flat.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        } catch (const nlohmann::json::exception& e) {
            throw Error(std::string("Serialize row: ") + e.what());
        }
        row(line);
    }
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

// The rows' file, in the private directory (0700, file 0600) of a fresh session that it goes with.
// Both are made when the first row comes, so an empty array leaves nothing behind.
class SnapshotFile {
public:
    void write(const std::string& row) {
        if (!session_) {
            session_ = std::make_unique<embedded::EmbeddedSession>();
            try {
                path_ = session_->temp().make_file(".jsonl");
            } catch (const Error& e) {
                throw Error(std::string("Temp file: ") + e.what());
            }
            out_.open(path_, std::ios::binary | std::ios::trunc);
        }
        out_ << row << '\n';
        if (!out_) throw Error("Write temp: could not write " + path_.string());
    }

    // The session holding the complete file, and the file's path.
    std::unique_ptr<embedded::EmbeddedSession> finish(std::filesystem::path& path) {
        if (!session_) throw Error("JSON array is empty; nothing to register");
        out_.close();
        if (!out_) throw Error("Write temp: could not write " + path_.string());
        path = path_;
        return std::move(session_);
    }

private:
    std::unique_ptr<embedded::EmbeddedSession> session_;
    std::filesystem::path path_;
    std::ofstream out_;  // closed before the directory goes
};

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

    // One copy of the answer: the body becomes the text and is read where it lies, the rows go to
    // the file one at a time, and the text and its index are gone before the engine reads the file.
    SnapshotFile snapshot;
    {
        std::string text = cloud::decode_body(std::move(response.body), response.header("Content-Type"));
        std::optional<JsonInPlace> document;
        try {
            document.emplace(text, JsonLimits{options.max_values});
        } catch (const JsonTooManyValues& e) {
            throw Error(std::string("JSON answer too large: ") + e.what());
        } catch (const JsonSyntaxError& e) {
            throw Error(std::string("Invalid JSON: ") + e.what());
        }
        rest_json::for_each_flat_row(*document, rest_json::normalize_json_pointer(json_pointer),
                                     [&](const std::string& row) { snapshot.write(row); });
    }
    std::filesystem::path path;
    std::unique_ptr<embedded::EmbeddedSession> session = snapshot.finish(path);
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
