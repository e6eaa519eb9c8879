/*
 * Plays a small MongoDB server on a loopback socket, speaking just enough of the wire protocol for
 * a client to connect, list collections and read documents. connection reads one framed message at
 * a time, unpacks the command document, passes it to answer and wraps the result in the framing
 * the request used. answer serves the command from documents kept as raw BSON bytes, and
 * batch_reply splits long results over a find and the getMore calls that follow. The test's
 * setters and the command handling share one mutex.
 */
#include "fakes/mongo_wire_fake.hpp"

#include <cstring>
#include <stdexcept>

namespace varnoth::fakes {

namespace {

constexpr int32_t kOpReply = 1;
constexpr int32_t kOpQuery = 2004;
constexpr int32_t kOpMsg = 2013;

// Copies the bytes because p may point at any offset, aligned or not. The caller makes sure that 4
// bytes are there.
int32_t read_i32(const char* p) {
    int32_t v;
    std::memcpy(&v, p, 4);  // the wire is little-endian, like this machine
    return v;
}

void put_i32(std::string& out, int32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }
void put_i64(std::string& out, int64_t v) { out.append(reinterpret_cast<const char*>(&v), 8); }

// The copy owns its bytes, so the caller can destroy doc straight afterwards.
std::string bytes_of(const bson_t* doc) { return std::string(reinterpret_cast<const char*>(bson_get_data(doc)), doc->len); }

// Makes out a read-only view that owns nothing: bytes has to outlive it unchanged, and it needs no
// bson_destroy. Returns false when the document's own length does not fit the buffer, as with an
// empty string.
bool view(const std::string& bytes, bson_t* out) {
    return bson_init_static(out, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

bool is_number(bson_type_t t) { return t == BSON_TYPE_DOUBLE || t == BSON_TYPE_INT32 || t == BSON_TYPE_INT64; }

// Numbers compare by value across types, so an int32 5 equals a double 5.0. Otherwise the types
// must agree, and types without a case, such as dates, arrays and nested documents, are never
// equal.
bool values_equal(const bson_iter_t* a, const bson_iter_t* b) {
    bson_type_t ta = bson_iter_type(a), tb = bson_iter_type(b);
    if (is_number(ta) && is_number(tb)) return bson_iter_as_double(a) == bson_iter_as_double(b);
    if (ta != tb) return false;
    switch (ta) {
        case BSON_TYPE_UTF8: return std::strcmp(bson_iter_utf8(a, nullptr), bson_iter_utf8(b, nullptr)) == 0;
        case BSON_TYPE_BOOL: return bson_iter_bool(a) == bson_iter_bool(b);
        case BSON_TYPE_NULL: return true;
        case BSON_TYPE_OID: return bson_oid_equal(bson_iter_oid(a), bson_iter_oid(b));
        default: return false;
    }
}

// Every filter field must equal the document's top-level field of that name; no filter, or an
// empty one, matches everything. Operators are not interpreted: {"age": {"$gt": 5}} compares age
// with a nested document and matches nothing. A null in the filter needs a field that is present
// and null.
bool matches(const bson_t& doc, const bson_t* filter) {
    bson_iter_t f;
    if (!filter || !bson_iter_init(&f, filter)) return true;
    while (bson_iter_next(&f)) {
        bson_iter_t d;
        if (!bson_iter_init_find(&d, &doc, bson_iter_key(&f)) || !values_equal(&d, &f)) return false;
    }
    return true;
}

void append_batch(bson_t* cursor, const char* name, const std::vector<std::string>& docs) {
    bson_t array;
    bson_append_array_begin(cursor, name, -1, &array);
    for (size_t i = 0; i < docs.size(); ++i) {
        bson_t doc;
        view(docs[i], &doc);
        // BSON arrays are documents whose keys are the decimal indexes "0", "1", "2" and so on.
        std::string key = std::to_string(i);
        bson_append_document(&array, key.c_str(), -1, &doc);
    }
    bson_append_array_end(cursor, &array);
}

// An id of 0 tells the client that the result is complete; any other value makes it ask for the
// rest with getMore. The nested document has to be closed before "ok" can be appended to its
// parent.
std::string cursor_reply(int64_t id, const std::string& ns, const char* batch_name, const std::vector<std::string>& docs) {
    bson_t reply = BSON_INITIALIZER, cursor;
    bson_append_document_begin(&reply, "cursor", -1, &cursor);
    bson_append_int64(&cursor, "id", -1, id);
    bson_append_utf8(&cursor, "ns", -1, ns.c_str(), -1);
    append_batch(&cursor, batch_name, docs);
    bson_append_document_end(&reply, &cursor);
    bson_append_double(&reply, "ok", -1, 1.0);
    std::string out = bytes_of(&reply);
    bson_destroy(&reply);
    return out;
}

// With errmsg it builds a command failure, so simple_reply(0, "cursor not found") gives ok 0 plus
// the message, code and code name. Without one the reply holds ok alone.
std::string simple_reply(double ok, const char* errmsg = nullptr) {
    bson_t reply = BSON_INITIALIZER;
    bson_append_double(&reply, "ok", -1, ok);
    if (errmsg) {
        bson_append_utf8(&reply, "errmsg", -1, errmsg, -1);
        bson_append_int32(&reply, "code", -1, 2);
        bson_append_utf8(&reply, "codeName", -1, "BadValue", -1);
    }
    std::string out = bytes_of(&reply);
    bson_destroy(&reply);
    return out;
}

// Describes a writable server that names no replica set, so a driver treats it as a standalone
// one. The primary flag goes out under both its older and newer name, to suit either form of the
// handshake.
std::string hello_reply() {
    bson_t reply = BSON_INITIALIZER;
    BSON_APPEND_BOOL(&reply, "helloOk", true);
    BSON_APPEND_BOOL(&reply, "ismaster", true);
    BSON_APPEND_BOOL(&reply, "isWritablePrimary", true);
    BSON_APPEND_INT32(&reply, "maxBsonObjectSize", 16 * 1024 * 1024);
    BSON_APPEND_INT32(&reply, "maxMessageSizeBytes", 48000000);
    BSON_APPEND_INT32(&reply, "maxWriteBatchSize", 100000);
    BSON_APPEND_DATE_TIME(&reply, "localTime", 1700000000000);
    BSON_APPEND_INT32(&reply, "minWireVersion", 0);
    BSON_APPEND_INT32(&reply, "maxWireVersion", 13);
    BSON_APPEND_BOOL(&reply, "readOnly", false);
    BSON_APPEND_DOUBLE(&reply, "ok", 1.0);
    std::string out = bytes_of(&reply);
    bson_destroy(&reply);
    return out;
}

// A missing field gives 0, which the callers below read as "no limit" or "no batch size".
int64_t int_member(const bson_t& doc, const char* key) {
    bson_iter_t it;
    return bson_iter_init_find(&it, &doc, key) ? bson_iter_as_int64(&it) : 0;
}

std::string string_member(const bson_t& doc, const char* key) {
    bson_iter_t it;
    if (bson_iter_init_find(&it, &doc, key) && BSON_ITER_HOLDS_UTF8(&it)) return bson_iter_utf8(&it, nullptr);
    return "";
}

}  // namespace

MongoWireFake::MongoWireFake() : server_("mongo fake", [this](int fd) { connection(fd); }) {}

MongoWireFake::~MongoWireFake() = default;

std::string MongoWireFake::uri() const {
    // The shortened selection timeout makes a client give up after 3 seconds when no server
    // answers, instead of the driver's usual 30.
    return "mongodb://127.0.0.1:" + std::to_string(server_.port()) + "/?serverSelectionTimeoutMS=3000";
}

void MongoWireFake::insert(const std::string& database, const std::string& collection, const std::string& json) {
    bson_error_t error;
    bson_t* doc = bson_new_from_json(reinterpret_cast<const uint8_t*>(json.data()), static_cast<ssize_t>(json.size()), &error);
    // Parsing comes before the lock and before any change to data_, so a bad document throws and
    // leaves the store as it was.
    if (!doc) throw std::runtime_error(std::string("bad test document: ") + error.message);
    std::lock_guard lock(mutex_);
    data_[database][collection].push_back(bytes_of(doc));
    bson_destroy(doc);
}

// Affects one find only. A second call before that find replaces the message, and an empty message
// means no failure.
void MongoWireFake::fail_next_find(const std::string& message) {
    std::lock_guard lock(mutex_);
    fail_find_ = message;
}

// The reply takes the place of the whole BSON reply document and is sent as it is, for every later
// listCollections, until an empty string brings back the list built from the stored data.
void MongoWireFake::answer_list_collections(std::string reply) {
    std::lock_guard lock(mutex_);
    list_reply_ = std::move(reply);
}

std::vector<std::string> MongoWireFake::finds() const {
    std::lock_guard lock(mutex_);
    return finds_;
}

// Names add up over calls and are matched exactly. The handshake commands are answered before this
// set is looked at, so they cannot be silenced.
void MongoWireFake::go_quiet_on(const std::string& command) {
    std::lock_guard lock(mutex_);
    quiet_.insert(command);
}

// An upper bound on every batch, whatever the client asks for. It should be at least 1: with 0
// each batch is empty and its cursor never runs out.
void MongoWireFake::set_batch_cap(size_t documents) {
    std::lock_guard lock(mutex_);
    batch_cap_ = documents;
}

std::vector<int64_t> MongoWireFake::get_more_batch_sizes() const {
    std::lock_guard lock(mutex_);
    return get_more_batch_sizes_;
}

// Serves one client until it disconnects, a send fails or a message cannot be parsed; each of
// these ends the loop by returning.
void MongoWireFake::connection(int fd) {
    for (;;) {
        char header[16];
        if (!read_exact(fd, header, 16)) return;
        // The header is four int32 values: total length, request id, the id being answered, and
        // opcode. The third, at offset 8, means nothing in a request and is skipped.
        int32_t length = read_i32(header);
        int32_t request_id = read_i32(header + 4);
        int32_t op = read_i32(header + 12);
        // The length counts the header too, so 100 means 84 more bytes. The lower bound keeps the
        // subtraction below from going negative, and the upper one equals the maximum announced in
        // hello_reply.
        if (length < 16 || length > 48000000) return;
        std::string body(static_cast<size_t>(length - 16), '\0');
        if (!read_exact(fd, body.data(), body.size())) return;

        std::string reply_doc;
        std::string payload;
        int32_t reply_op = kOpMsg;
        if (op == kOpQuery) {
            // flags, full collection name, skip, return count, then the command document.
            size_t name_end = body.find('\0', 4);
            // Steps over the name's closing zero byte and two int32 values, 1 + 4 + 4 bytes. With
            // "admin.$cmd" the name starts at 4, the zero byte is at 14 and the document begins at
            // 23.
            size_t doc_at = name_end + 9;
            if (name_end == std::string::npos || doc_at + 4 > body.size()) return;
            // Only the command document: a field selector may follow it.
            std::string command_bytes = body.substr(doc_at, static_cast<size_t>(read_i32(body.data() + doc_at)));
            bson_t command;
            if (!view(command_bytes, &command)) return;
            std::optional<std::string> reply = answer(command);
            if (!reply) continue;  // quiet: the client waits for an answer that never comes
            reply_doc = std::move(*reply);
            // An OP_QUERY is answered with an OP_REPLY, which puts 20 bytes of fields before the
            // document.
            reply_op = kOpReply;
            put_i32(payload, 0);  // response flags
            put_i64(payload, 0);  // cursor id
            put_i32(payload, 0);  // starting from
            put_i32(payload, 1);  // number returned
            payload += reply_doc;
        } else if (op == kOpMsg) {
            // flag bits, then sections; the body document is the section of kind 0.
            size_t end = body.size() - ((read_i32(body.data()) & 1) ? 4 : 0);  // a checksum may close it
            size_t at = 4;
            std::string command_bytes;
            // A section needs at least 5 bytes, its kind and its length. Sections of another kind
            // are stepped over; if none has kind 0, command_bytes stays empty and view ends the
            // connection.
            while (at + 5 <= end) {
                char kind = body[at++];
                auto size = static_cast<size_t>(read_i32(body.data() + at));
                if (kind == 0) command_bytes = body.substr(at, size);
                at += size;  // both section kinds start with their own length
            }
            bson_t command;
            if (!view(command_bytes, &command)) return;
            std::optional<std::string> reply = answer(command);
            // Goes back to reading without closing the socket, so the client sees silence and not
            // a disconnect.
            if (!reply) continue;
            reply_doc = std::move(*reply);
            put_i32(payload, 0);  // flag bits
            payload += '\0';      // section kind 0
            payload += reply_doc;
        } else {
            return;
        }
        std::string message;
        // The length includes these 16 header bytes: a 38-byte document in an OP_MSG makes a
        // payload of 4 + 1 + 38 = 43 and a message of 59.
        put_i32(message, static_cast<int32_t>(16 + payload.size()));
        put_i32(message, request_id + 100000);
        // The client pairs a reply with its request by this field, so it must repeat the request's
        // id unchanged.
        put_i32(message, request_id);
        put_i32(message, reply_op);
        message += payload;
        if (!send_all(fd, message)) return;
    }
}

// Takes the next batch off the front of pending and updates the cursor to match; the caller holds
// mutex_. With 5 documents, a batch size of 2 and a larger cap, the find sends 2 and opens a
// cursor, the first getMore sends 2 under the same id, and the second sends the last one with id
// 0.
std::string MongoWireFake::batch_reply(int64_t& id, const std::string& ns, const char* batch_name,
                                       std::vector<std::string>& pending, int64_t batch_size) {
    size_t n = std::min(batch_cap_, pending.size());
    // A batch size of 0 or less sets no bound of its own, which leaves only the cap.
    if (batch_size > 0) n = std::min(n, static_cast<size_t>(batch_size));
    std::vector<std::string> batch(pending.begin(), pending.begin() + static_cast<long>(n));
    pending.erase(pending.begin(), pending.begin() + static_cast<long>(n));
    documents_sent_ += n;
    if (pending.empty()) {
        // On a getMore, pending is the vector inside this very cursor, so the erase destroys it
        // and nothing after this may touch it.
        if (id != 0) cursors_.erase(id);
        id = 0;
    } else if (id == 0) {
        id = next_cursor_++;
        // Only a first batch gets here, and its leftovers move into the new cursor. On a getMore
        // the rest already sits in the map, so neither branch is needed.
        cursors_[id] = Cursor{ns, std::move(pending)};
    }
    return cursor_reply(id, ns, batch_name, batch);
}

// Returns the reply document's bytes, or nullopt when the command is to go unanswered.
std::optional<std::string> MongoWireFake::answer(const bson_t& command) {
    bson_iter_t it;
    if (!bson_iter_init(&it, &command) || !bson_iter_next(&it)) return simple_reply(0, "empty command");
    // The first key of a command document is the command's name. The iterator stays on that
    // element because its value is used later: the collection for find, the cursor id for getMore.
    std::string name = bson_iter_key(&it);
    std::string database = string_member(command, "$db");

    if (name == "hello" || name == "isMaster" || name == "ismaster") return hello_reply();

    std::lock_guard lock(mutex_);
    if (quiet_.count(name)) return std::nullopt;
    if (name == "listCollections") {
        if (!list_reply_.empty()) return list_reply_;
        std::vector<std::string> entries;
        for (const auto& [coll, docs] : data_[database]) {
            bson_t entry = BSON_INITIALIZER;
            BSON_APPEND_UTF8(&entry, "name", coll.c_str());
            BSON_APPEND_UTF8(&entry, "type", "collection");
            entries.push_back(bytes_of(&entry));
            bson_destroy(&entry);
        }
        int64_t id = 0;
        // No batch size is passed on, but the cap still applies, so a long list of collections can
        // also need getMore.
        return batch_reply(id, database + ".$cmd.listCollections", "firstBatch", entries, 0);
    }
    if (name == "find") {
        char* json = bson_as_canonical_extended_json(&command, nullptr);
        // Logged before the scripted failure is checked, so a find that fails is counted in
        // finds() as well. The conversion gives null for text that is not valid UTF-8, hence the
        // substitute.
        finds_.push_back(json ? json : "(a find that is not JSON: its text is not UTF-8)");
        bson_free(json);
        if (!fail_find_.empty()) {
            std::string message;
            // The swap takes the message and empties fail_find_ in one step, so the next find
            // works again.
            message.swap(fail_find_);
            return simple_reply(0, message.c_str());
        }
        const char* named = BSON_ITER_HOLDS_UTF8(&it) ? bson_iter_utf8(&it, nullptr) : nullptr;
        std::string coll = named ? named : "";
        bson_t filter;
        bson_t* filter_ptr = nullptr;
        bson_iter_t f;
        if (bson_iter_init_find(&f, &command, "filter") && BSON_ITER_HOLDS_DOCUMENT(&f)) {
            const uint8_t* data;
            uint32_t len;
            bson_iter_document(&f, &len, &data);
            // The filter is a view into the command's own bytes, which stay alive for the whole
            // call, so there is nothing to free.
            bson_init_static(&filter, data, len);
            filter_ptr = &filter;
        }
        const int64_t limit = int_member(command, "limit");
        std::vector<std::string> matched;
        for (const auto& bytes : data_[database][coll]) {
            bson_t doc;
            view(bytes, &doc);
            if (matches(doc, filter_ptr)) matched.push_back(bytes);
            // Tested after the push, so a limit of 2 stops right at the second match. A limit of 0
            // or less reads the whole collection.
            if (limit > 0 && static_cast<int64_t>(matched.size()) == limit) break;
        }
        int64_t id = 0;
        return batch_reply(id, database + "." + coll, "firstBatch", matched, int_member(command, "batchSize"));
    }
    if (name == "getMore") {
        // Counted before the cursor lookup, so a getMore for an unknown cursor is included.
        ++get_mores_;
        get_more_batch_sizes_.push_back(int_member(command, "batchSize"));
        int64_t id = bson_iter_as_int64(&it);
        auto cursor = cursors_.find(id);
        if (cursor == cursors_.end()) return simple_reply(0, "cursor not found");
        // Has to be a copy: batch_reply may erase the cursor and still needs the namespace for its
        // reply.
        const std::string ns = cursor->second.ns;
        return batch_reply(id, ns, "nextBatch", cursor->second.pending, int_member(command, "batchSize"));
    }
    if (name == "killCursors") {
        ++kills_;
        // Drops every open cursor, not just those the command names, so a later getMore on any of
        // them fails with "cursor not found".
        cursors_.clear();
        return simple_reply(1);
    }
    // Any other command is acknowledged without effect, so an insert sent over the wire reports ok
    // but stores nothing.
    return simple_reply(1);  // endSessions, ping and other housekeeping
}

}  // namespace varnoth::fakes
