// A MongoDB server on loopback, just enough for libmongoc: the hello handshake (legacy OP_QUERY
// and OP_MSG), listCollections, find with a top-level equality filter and a limit, getMore (the
// fake answers in batches of two so cursors are really iterated), killCursors, and "ok" for the
// driver's other housekeeping commands. Documents are given as canonical Extended JSON.
#pragma once
#include "fakes/raw_socket_server.hpp"

#include <bson/bson.h>

#include <atomic>
#include <map>
#include <mutex>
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
    // Every later listCollections answers with this reply document (BSON bytes, sent as they are);
    // an empty one restores the fake's own listing.
    void answer_list_collections(std::string reply);

    int port() const { return server_.port(); }
    // "mongodb://127.0.0.1:PORT/?serverSelectionTimeoutMS=3000"
    std::string uri() const;
    // The find commands received, as canonical Extended JSON (types visible: $numberLong...).
    std::vector<std::string> finds() const;
    int get_mores() const { return get_mores_; }

private:
    struct Cursor {
        std::string ns;
        std::vector<std::string> pending;  // remaining documents, as BSON bytes
    };
    void connection(int fd);
    std::string answer(const bson_t& command);  // BSON bytes of the reply document

    mutable std::mutex mutex_;
    std::map<std::string, std::map<std::string, std::vector<std::string>>> data_;  // db -> coll -> docs
    std::map<int64_t, Cursor> cursors_;
    int64_t next_cursor_ = 1000;
    std::vector<std::string> finds_;
    std::string fail_find_;
    std::string list_reply_;
    std::atomic<int> get_mores_{0};
    RawSocketServer server_;
};

}  // namespace varnoth::fakes
