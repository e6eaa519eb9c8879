// WAL checkpoints of a pool's connections, run by a worker thread of the pool instead of by the
// commit that lets the WAL pass 1,000 frames (SQLite's automatic checkpoint, which made that one
// call pay for copying the WAL into the file and two disk flushes).
#pragma once
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

struct sqlite3;

namespace varnoth::memory {

class Connection;

class WalCheckpointer {
public:
    // The size SQLite's automatic checkpoint starts at.
    static constexpr int kCheckpointFrames = 1000;
    // Should the worker fall behind (a busy machine, a failing open), the commit that finds the
    // WAL this long checkpoints itself, so the WAL stays bounded either way.
    static constexpr int kCommitterCheckpointFrames = 4 * kCheckpointFrames;

    explicit WalCheckpointer(std::filesystem::path file);
    // Waits for a checkpoint under way, then ends the worker.
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer&) = delete;
    WalCheckpointer& operator=(const WalCheckpointer&) = delete;

    // Turns the connection's automatic checkpoint off; its commits hand the work to this worker.
    // The connection must be closed before this object goes.
    void attach(Connection& conn);

private:
    static int on_commit(void* self, sqlite3* db, const char* schema, int frames);
    void request();
    void serve();

    const std::filesystem::path file_;
    std::atomic<bool> requested_{false};  // set by a commit, cleared by the worker before it runs
    std::mutex checkpoint_mutex_;  // held while either side checkpoints (never with mutex_)
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread worker_;  // started by the first request
};

}  // namespace varnoth::memory
