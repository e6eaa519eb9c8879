#include "memory/connection_checkpoints.hpp"

#include "common/log.hpp"
#include "memory/connection.hpp"

#include <sqlite3.h>

namespace varnoth::memory {

WalCheckpointer::WalCheckpointer(std::filesystem::path file) : file_(std::move(file)) {}

WalCheckpointer::~WalCheckpointer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (worker_.joinable()) worker_.join();
}

void WalCheckpointer::attach(Connection& conn) { sqlite3_wal_hook(conn.handle(), on_commit, this); }

// Called by SQLite after each commit with the number of frames now in the WAL.
int WalCheckpointer::on_commit(void* self, sqlite3* db, const char* schema, int frames) {
    auto* checkpointer = static_cast<WalCheckpointer*>(self);
    if (frames >= kCommitterCheckpointFrames) {
        // SQLite runs one checkpoint at a time and answers a second with BUSY at once: this one
        // waits for the worker's to end, or a worker slowed by a busy machine would let the WAL
        // grow past this bound commit after commit.
        std::lock_guard lock(checkpointer->checkpoint_mutex_);
        sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    } else if (frames >= kCheckpointFrames) {
        checkpointer->request();
    }
    return SQLITE_OK;  // as SQLite's own hook: a checkpoint that cannot finish fails no commit
}

void WalCheckpointer::request() {
    if (requested_.exchange(true)) return;  // the worker has not taken the last request yet
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    if (!worker_.joinable()) worker_ = std::thread([this] { serve(); });
    wake_.notify_one();
}

// A passive checkpoint copies what no reader still needs and never waits for readers or writers;
// the next commit after a complete one starts the WAL again from its beginning.
void WalCheckpointer::serve() {
    std::unique_ptr<Connection> conn;  // the worker's own, outside the pool's count
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [&] { return stopping_ || requested_.load(); });
        if (stopping_) break;
        lock.unlock();
        requested_ = false;  // commits from here on ask again
        try {
            if (!conn) conn = Connection::open(file_);
            std::lock_guard checkpointing(checkpoint_mutex_);
            int rc = sqlite3_wal_checkpoint_v2(conn->handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            if (rc != SQLITE_OK && rc != SQLITE_BUSY)
                log::warn("zolan_desktop_lib::memory", std::string("WAL checkpoint failed: ") + sqlite3_errstr(rc));
        } catch (const std::exception& e) {
            log::warn("zolan_desktop_lib::memory", std::string("WAL checkpoint failed: ") + e.what());
        }
        lock.lock();
    }
    lock.unlock();
    conn.reset();
}

}  // namespace varnoth::memory
