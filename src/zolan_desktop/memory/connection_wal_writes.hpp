// The VFS the knowledge base's connections open their file through. It is SQLite's default VFS
// except for the WAL file: SQLite appends each frame as two writes (the 24-byte frame header,
// then the page), so a commit of n pages costs 2n system calls. Here the writes that continue
// one another are gathered and reach the file as one write, at the latest when the commit frame
// is complete and always before the wal-index makes the frames visible to other connections.
#pragma once

namespace varnoth::memory {

// Registers the VFS once (not as the default) and returns its name for sqlite3_open_v2.
const char* wal_write_gathering_vfs();

}  // namespace varnoth::memory
