#pragma once

struct sqlite3;

namespace cvp {

// An SQLite VFS that is the platform's default one, except that the writes
// of a write-ahead log are gathered in memory and reach the file in blocks
// of up to kBufferedLogBlock bytes. SQLite writes each frame of the log as
// two calls (a 24-byte header, then the page): a command that changes a
// page of nearly every page of a large table makes hundreds of thousands of
// system calls at its commit, which cost more than the copying itself.
//
// What a commit leaves is unchanged: the buffer is written out as soon as
// the page of a commit frame (or a rewritten commit header) has been given,
// i.e. before SQLite publishes the commit to other connections and before
// the commit call returns, so that a crash of the process loses nothing
// that was committed. Any other use of the log file (a read, a sync, a
// truncation, its size, a write that does not continue the buffer) writes
// the buffer out first, so SQLite sees the file exactly as it wrote it;
// what a transaction without a commit leaves in it is dropped.
// Every other file (the database, journals) is the default VFS's own.
//
// The name of the registered VFS, or nullptr when it cannot be registered
// (then the default one serves). Registering initialises SQLite: call it
// only after the process-wide configuration.
const char* BufferedLogVfs();

// Every connection opened on BufferedLogVfs() must call this once: the
// frames of a transaction that is rolled back are dropped from the buffer
// (through the connection's rollback hook), never written after the write
// lock has gone, where another connection's commit may stand by then.
void DropBufferedLogOnRollback(sqlite3* db);

// The unix VFS writes at most 128 KiB - 1 bytes a call.
inline constexpr int kBufferedLogBlock = 120 * 1024;

}  // namespace cvp
