// A MongoDB server on loopback, just enough for libmongoc: the hello handshake (legacy OP_QUERY
// and OP_MSG), listCollections, find with a top-level equality filter and a limit, getMore (the
// fake answers in batches of at most two, or of the batch cap set, and of no more than the
// command's batchSize, so cursors are really iterated), killCursors, and "ok" for the driver's
// other housekeeping commands. Documents are given as canonical Extended JSON. Commands can be
// left unanswered, as a server that went quiet leaves them.
#pragma once
#include "fakes/raw_socket_server.hpp"

#include <bson/bson.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace varnoth::fakes {

class MongoWireFake {
public:
    MongoWireFake();  // listens on 127.0.0.1, a free port
    ~MongoWireFake();
    MongoWireFake(const MongoWireFake&) = delete;
    MongoWireFake& operator=(const MongoWireFake&) = delete;

    // Adds a document (canonical Extended JSON) to database.collection; creates the collection.
    void insert(const std::string& database, const std::string& collection, const std::string& extended_json);
    // The next `find` answers with this server error.
    void fail_next_find(const std::string& message);
    // From now on the commands of this name ("find", "getMore", "listCollections") are read and
    // never answered.
    void go_quiet_on(const std::string& command);
    // The most documents a batch holds (2 unless set).
    void set_batch_cap(size_t documents);
    // Every later listCollections answers with this reply document (BSON bytes, sent as they are);
    // an empty one restores the fake's own listing.
    void answer_list_collections(std::string reply);

    int port() const { return server_.port(); }
    // "mongodb://127.0.0.1:PORT/?serverSelectionTimeoutMS=3000"
    std::string uri() const;
    // The find commands received, as canonical Extended JSON (types visible: $numberLong...).
    std::vector<std::string> finds() const;
    int get_mores() const { return get_mores_; }
    // The batchSize of each getMore, in order (0 when it had none).
    std::vector<int64_t> get_more_batch_sizes() const;
    // Documents handed out by find and getMore, and killCursors commands received.
    size_t documents_sent() const { return documents_sent_; }
    int kills() const { return kills_; }

private:
    struct Cursor {
        std::string ns;
        std::vector<std::string> pending;  // remaining documents, as BSON bytes
    };
    void connection(int fd);
    // BSON bytes of the reply document; nothing for a command left unanswered.
    std::optional<std::string> answer(const bson_t& command);
    std::string batch_reply(int64_t& id, const std::string& ns, const char* batch_name, std::vector<std::string>& pending,
                            int64_t batch_size);

    mutable std::mutex mutex_;
    std::map<std::string, std::map<std::string, std::vector<std::string>>> data_;  // db -> coll -> docs
    std::map<int64_t, Cursor> cursors_;
    int64_t next_cursor_ = 1000;
    std::vector<std::string> finds_;
    std::string fail_find_;
    std::set<std::string> quiet_;
    size_t batch_cap_ = 2;
    std::vector<int64_t> get_more_batch_sizes_;
    std::string list_reply_;
    std::atomic<int> get_mores_{0};
    std::atomic<size_t> documents_sent_{0};
    std::atomic<int> kills_{0};
    RawSocketServer server_;
};

}  // namespace varnoth::fakes
