#include "memory/connection_wal_writes.hpp"

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace varnoth::memory {

namespace {

// The WAL file format: a 32-byte file header, then frames of a 24-byte header and a page. Bytes
// 4-7 of a frame header hold the database size after the commit for a commit frame, else zero.
constexpr sqlite3_int64 kWalHeaderBytes = 32;
constexpr int kFrameHeaderBytes = 24;
// A gathered run stays below this. The default VFS writes at most 128 KiB less one byte per
// system call and reports a write of a multiple of 128 KiB as a full disk.
constexpr std::size_t kMaxGathered = 96 * 1024;

sqlite3_vfs* g_base = nullptr;

struct GatheringFile {
    sqlite3_file base;  // first, so SQLite's pointer is this object's
    sqlite3_file* real = nullptr;
    bool is_wal = false;
    // The main file knows its connection's WAL file, and the WAL file its main file, while both
    // are open.
    GatheringFile* wal = nullptr;
    GatheringFile* main = nullptr;
    // WAL file: bytes accepted but not yet written, starting at `offset`.
    std::vector<unsigned char> pending;
    sqlite3_int64 offset = 0;
    bool commit_frame_started = false;
};

constexpr std::size_t kOwnBytes = (sizeof(GatheringFile) + 15) & ~std::size_t{15};

GatheringFile* own(sqlite3_file* file) { return reinterpret_cast<GatheringFile*>(file); }
const sqlite3_io_methods* real_methods(GatheringFile* f) { return f->real->pMethods; }

int write_pending(GatheringFile* f) {
    if (f->pending.empty()) return SQLITE_OK;
    int rc = real_methods(f)->xWrite(f->real, f->pending.data(), static_cast<int>(f->pending.size()), f->offset);
    f->pending.clear();
    return rc;
}

std::uint32_t big_endian_u32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Writes that continue the pending run join it; anything else writes the run first. The run is
// written once the commit frame's page has joined, so a failure still fails that commit.
int gather(GatheringFile* f, const void* data, int amount, sqlite3_int64 offset) {
    if (!f->pending.empty() && (offset != f->offset + static_cast<sqlite3_int64>(f->pending.size()) ||
                                f->pending.size() + static_cast<std::size_t>(amount) > kMaxGathered)) {
        if (int rc = write_pending(f); rc != SQLITE_OK) return rc;
    }
    if (static_cast<std::size_t>(amount) > kMaxGathered) return real_methods(f)->xWrite(f->real, data, amount, offset);
    const auto* bytes = static_cast<const unsigned char*>(data);
    try {
        if (f->pending.empty()) f->offset = offset;
        f->pending.insert(f->pending.end(), bytes, bytes + amount);
    } catch (const std::bad_alloc&) {
        f->pending.clear();  // nothing of this write was kept; earlier runs are on disk
        return real_methods(f)->xWrite(f->real, data, amount, offset);
    }
    if (amount == kFrameHeaderBytes && offset >= kWalHeaderBytes) {
        f->commit_frame_started = big_endian_u32(bytes + 4) != 0;
        return SQLITE_OK;
    }
    if (f->commit_frame_started) {
        f->commit_frame_started = false;
        return write_pending(f);
    }
    return SQLITE_OK;
}

int file_close(sqlite3_file* file) {
    GatheringFile* f = own(file);
    int rc = write_pending(f);
    if (f->main) f->main->wal = nullptr;
    if (f->wal) f->wal->main = nullptr;
    int closed = real_methods(f)->xClose(f->real);
    f->~GatheringFile();
    return rc != SQLITE_OK ? rc : closed;
}

int file_read(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
    GatheringFile* f = own(file);
    if (int rc = write_pending(f); rc != SQLITE_OK) return rc;
    return real_methods(f)->xRead(f->real, out, amount, offset);
}

int file_write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    GatheringFile* f = own(file);
    if (f->is_wal) return gather(f, data, amount, offset);
    return real_methods(f)->xWrite(f->real, data, amount, offset);
}

int file_truncate(sqlite3_file* file, sqlite3_int64 size) {
    GatheringFile* f = own(file);
    if (int rc = write_pending(f); rc != SQLITE_OK) return rc;
    return real_methods(f)->xTruncate(f->real, size);
}

int file_sync(sqlite3_file* file, int flags) {
    GatheringFile* f = own(file);
    if (int rc = write_pending(f); rc != SQLITE_OK) return rc;
    return real_methods(f)->xSync(f->real, flags);
}

int file_size(sqlite3_file* file, sqlite3_int64* size) {
    GatheringFile* f = own(file);
    if (int rc = write_pending(f); rc != SQLITE_OK) return rc;
    return real_methods(f)->xFileSize(f->real, size);
}

int file_lock(sqlite3_file* file, int level) { return real_methods(own(file))->xLock(own(file)->real, level); }
int file_unlock(sqlite3_file* file, int level) { return real_methods(own(file))->xUnlock(own(file)->real, level); }
int file_check_reserved(sqlite3_file* file, int* out) {
    return real_methods(own(file))->xCheckReservedLock(own(file)->real, out);
}

int file_control(sqlite3_file* file, int op, void* arg) {
    GatheringFile* f = own(file);
    if (int rc = write_pending(f); rc != SQLITE_OK) return rc;
    return real_methods(f)->xFileControl(f->real, op, arg);
}

int file_sector_size(sqlite3_file* file) { return real_methods(own(file))->xSectorSize(own(file)->real); }
int file_characteristics(sqlite3_file* file) {
    return real_methods(own(file))->xDeviceCharacteristics(own(file)->real);
}

int file_shm_map(sqlite3_file* file, int page, int size, int extend, void volatile** out) {
    GatheringFile* f = own(file);
    if (real_methods(f)->iVersion < 2 || !real_methods(f)->xShmMap) return SQLITE_IOERR_SHMMAP;
    return real_methods(f)->xShmMap(f->real, page, size, extend, out);
}

int file_shm_lock(sqlite3_file* file, int offset, int n, int flags) {
    return real_methods(own(file))->xShmLock(own(file)->real, offset, n, flags);
}

// SQLite calls the barrier between writing the two copies of the wal-index header, which is what
// makes new frames visible; any gathered bytes are written before that (the commit frame's
// write has normally written them already, so this is a no-op unless checksums were rewritten).
void file_shm_barrier(sqlite3_file* file) {
    GatheringFile* f = own(file);
    if (f->wal) write_pending(f->wal);
    real_methods(f)->xShmBarrier(f->real);
}

int file_shm_unmap(sqlite3_file* file, int remove) {
    return real_methods(own(file))->xShmUnmap(own(file)->real, remove);
}

int file_fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
    GatheringFile* f = own(file);
    if (int rc = write_pending(f); rc != SQLITE_OK) return rc;
    if (real_methods(f)->iVersion < 3 || !real_methods(f)->xFetch) {
        *out = nullptr;
        return SQLITE_OK;
    }
    return real_methods(f)->xFetch(f->real, offset, amount, out);
}

int file_unfetch(sqlite3_file* file, sqlite3_int64 offset, void* page) {
    GatheringFile* f = own(file);
    if (real_methods(f)->iVersion < 3 || !real_methods(f)->xUnfetch) return SQLITE_OK;
    return real_methods(f)->xUnfetch(f->real, offset, page);
}

const sqlite3_io_methods kMethods = {
    3,
    file_close,
    file_read,
    file_write,
    file_truncate,
    file_sync,
    file_size,
    file_lock,
    file_unlock,
    file_check_reserved,
    file_control,
    file_sector_size,
    file_characteristics,
    file_shm_map,
    file_shm_lock,
    file_shm_barrier,
    file_shm_unmap,
    file_fetch,
    file_unfetch,
};

int vfs_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
    auto* f = new (file) GatheringFile();
    f->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kOwnBytes);
    int rc = g_base->xOpen(g_base, name, f->real, flags, out_flags);
    // SQLite closes a file whose methods are set even when opening failed.
    if (!f->real->pMethods) {
        f->~GatheringFile();
        file->pMethods = nullptr;
        return rc;
    }
    f->base.pMethods = &kMethods;
    if (rc == SQLITE_OK && (flags & SQLITE_OPEN_WAL) && name) {
        f->is_wal = true;
        // The connection's main file, opened through this VFS before its WAL.
        if (sqlite3_file* main = sqlite3_database_file_object(name); main && main->pMethods == &kMethods) {
            f->main = own(main);
            f->main->wal = f;
        }
    }
    return rc;
}

}  // namespace

const char* wal_write_gathering_vfs() {
    static const char* const name = [] {
        g_base = sqlite3_vfs_find(nullptr);
        static sqlite3_vfs vfs = *g_base;  // every other operation is the default VFS's own
        vfs.zName = "varnoth-wal-gathering";
        vfs.szOsFile = static_cast<int>(kOwnBytes) + g_base->szOsFile;
        vfs.xOpen = vfs_open;
        vfs.pNext = nullptr;
        sqlite3_vfs_register(&vfs, 0);
        return vfs.zName;
    }();
    return name;
}

}  // namespace varnoth::memory
