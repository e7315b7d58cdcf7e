#include "core/db/BufferedLogVfs.h"

#include <sqlite3.h>

#include <cstring>
#include <new>

namespace cvp {

namespace {

constexpr int kFrameHeader = 24;  // a log frame: this header, then one page

sqlite3_vfs* base = nullptr;  // the default VFS, which does the real work
sqlite3_vfs vfs{};

// A log file: ours first (SQLite sees this), the default VFS's file after it.
struct LogFile {
    sqlite3_file file;
    sqlite3_file* real = nullptr;
    char* buffer = nullptr;
    int used = 0;
    sqlite3_int64 start = 0;     // where buffer[0] goes
    sqlite3_int64 lastEnd = -1;  // the end of the last write given
    bool commitHeader = false;   // the last write was the header of a commit frame
};

LogFile* Of(sqlite3_file* f) { return reinterpret_cast<LogFile*>(f); }

int Flush(LogFile* f) {
    if (f->used == 0)
        return SQLITE_OK;
    const int used = f->used;
    f->used = 0;  // on a failure the bytes are gone, as after a failed write
    return f->real->pMethods->xWrite(f->real, f->buffer, used, f->start);
}

// The commit field of a frame header (the database size after the commit,
// big-endian at bytes 4..7) is set only in the last frame of a transaction.
bool IsCommitHeader(const void* data, int n) {
    if (n != kFrameHeader)
        return false;
    const auto* b = static_cast<const unsigned char*>(data);
    return (b[4] | b[5] | b[6] | b[7]) != 0;
}

int Write(sqlite3_file* file, const void* data, int n, sqlite3_int64 off) {
    LogFile* f = Of(file);
    const bool commit = IsCommitHeader(data, n);
    const bool follows = off == f->lastEnd;
    f->lastEnd = off + n;
    int rc = SQLITE_OK;
    // A commit header away from the end of what was written is a rewrite of
    // one already there (new checksums): nothing comes after it to push it out.
    if (commit && !follows) {
        if ((rc = Flush(f)) != SQLITE_OK)
            return rc;
        f->commitHeader = true;
        return f->real->pMethods->xWrite(f->real, data, n, off);
    }
    if (f->used > 0 && (off != f->start + f->used || f->used + n > kBufferedLogBlock))
        if ((rc = Flush(f)) != SQLITE_OK)
            return rc;
    if (!f->buffer && n <= kBufferedLogBlock)
        f->buffer = static_cast<char*>(sqlite3_malloc(kBufferedLogBlock));
    if (f->buffer && n <= kBufferedLogBlock) {
        if (f->used == 0)
            f->start = off;
        std::memcpy(f->buffer + f->used, data, static_cast<std::size_t>(n));
        f->used += n;
    } else {
        rc = f->real->pMethods->xWrite(f->real, data, n, off);
    }
    // The page of a commit frame ends the transaction's writes.
    if (f->commitHeader && rc == SQLITE_OK)
        rc = Flush(f);
    f->commitHeader = commit;
    return rc;
}

// What is still in the buffer is never a commit's (a commit writes it out):
// frames of a transaction that ends without one. They are dropped, never
// written later: by then another connection may have put its own commit
// where they would go.
void Drop(LogFile* f) {
    f->used = 0;
    f->commitHeader = false;
}

int Close(sqlite3_file* file) {
    LogFile* f = Of(file);
    Drop(f);
    const int rc = f->real->pMethods->xClose(f->real);
    sqlite3_free(f->buffer);
    f->buffer = nullptr;
    return rc;
}

int Read(sqlite3_file* file, void* out, int n, sqlite3_int64 off) {
    LogFile* f = Of(file);
    if (int rc = Flush(f); rc != SQLITE_OK)
        return rc;
    return f->real->pMethods->xRead(f->real, out, n, off);
}

int Truncate(sqlite3_file* file, sqlite3_int64 size) {
    LogFile* f = Of(file);
    if (int rc = Flush(f); rc != SQLITE_OK)
        return rc;
    f->lastEnd = -1;
    return f->real->pMethods->xTruncate(f->real, size);
}

int Sync(sqlite3_file* file, int flags) {
    LogFile* f = Of(file);
    if (int rc = Flush(f); rc != SQLITE_OK)
        return rc;
    return f->real->pMethods->xSync(f->real, flags);
}

int FileSize(sqlite3_file* file, sqlite3_int64* size) {
    LogFile* f = Of(file);
    if (int rc = Flush(f); rc != SQLITE_OK)
        return rc;
    return f->real->pMethods->xFileSize(f->real, size);
}

int Lock(sqlite3_file* file, int level) { return Of(file)->real->pMethods->xLock(Of(file)->real, level); }
int Unlock(sqlite3_file* file, int level) { return Of(file)->real->pMethods->xUnlock(Of(file)->real, level); }
int CheckReservedLock(sqlite3_file* file, int* out) {
    return Of(file)->real->pMethods->xCheckReservedLock(Of(file)->real, out);
}

int FileControl(sqlite3_file* file, int op, void* arg) {
    LogFile* f = Of(file);
    if (int rc = Flush(f); rc != SQLITE_OK)
        return rc;
    return f->real->pMethods->xFileControl(f->real, op, arg);
}

int SectorSize(sqlite3_file* file) { return Of(file)->real->pMethods->xSectorSize(Of(file)->real); }
int DeviceCharacteristics(sqlite3_file* file) {
    return Of(file)->real->pMethods->xDeviceCharacteristics(Of(file)->real);
}

// The log file has no shared memory of its own and is not mapped; these
// only pass on what the default file does.
int ShmMap(sqlite3_file* file, int page, int size, int extend, void volatile** out) {
    sqlite3_file* r = Of(file)->real;
    return r->pMethods->iVersion >= 2 && r->pMethods->xShmMap ? r->pMethods->xShmMap(r, page, size, extend, out)
                                                               : SQLITE_IOERR_SHMMAP;
}
int ShmLock(sqlite3_file* file, int offset, int n, int flags) {
    sqlite3_file* r = Of(file)->real;
    return r->pMethods->iVersion >= 2 && r->pMethods->xShmLock ? r->pMethods->xShmLock(r, offset, n, flags)
                                                                : SQLITE_IOERR_SHMLOCK;
}
void ShmBarrier(sqlite3_file* file) {
    sqlite3_file* r = Of(file)->real;
    if (r->pMethods->iVersion >= 2 && r->pMethods->xShmBarrier)
        r->pMethods->xShmBarrier(r);
}
int ShmUnmap(sqlite3_file* file, int deleteFlag) {
    sqlite3_file* r = Of(file)->real;
    return r->pMethods->iVersion >= 2 && r->pMethods->xShmUnmap ? r->pMethods->xShmUnmap(r, deleteFlag) : SQLITE_OK;
}
int Fetch(sqlite3_file* file, sqlite3_int64 off, int n, void** out) {
    LogFile* f = Of(file);
    *out = nullptr;
    if (int rc = Flush(f); rc != SQLITE_OK)
        return rc;
    sqlite3_file* r = f->real;
    return r->pMethods->iVersion >= 3 && r->pMethods->xFetch ? r->pMethods->xFetch(r, off, n, out) : SQLITE_OK;
}
int Unfetch(sqlite3_file* file, sqlite3_int64 off, void* p) {
    sqlite3_file* r = Of(file)->real;
    return r->pMethods->iVersion >= 3 && r->pMethods->xUnfetch ? r->pMethods->xUnfetch(r, off, p) : SQLITE_OK;
}

const sqlite3_io_methods kLogMethods = {
    3,
    Close,
    Read,
    Write,
    Truncate,
    Sync,
    FileSize,
    Lock,
    Unlock,
    CheckReservedLock,
    FileControl,
    SectorSize,
    DeviceCharacteristics,
    ShmMap,
    ShmLock,
    ShmBarrier,
    ShmUnmap,
    Fetch,
    Unfetch,
};

int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    // Every file but a log is the default VFS's own, in the space given.
    if (!(flags & SQLITE_OPEN_WAL))
        return base->xOpen(base, name, file, flags, outFlags);
    LogFile* f = new (file) LogFile;
    f->file.pMethods = nullptr;
    f->real = reinterpret_cast<sqlite3_file*>(f + 1);
    const int rc = base->xOpen(base, name, f->real, flags, outFlags);
    if (rc != SQLITE_OK) {
        // SQLite closes nothing whose methods are unset; the default file
        // may still hold something of its own to close.
        if (f->real->pMethods)
            f->real->pMethods->xClose(f->real);
        return rc;
    }
    f->file.pMethods = &kLogMethods;
    return SQLITE_OK;
}

// The rest is the default VFS's, called as itself.
int Delete(sqlite3_vfs*, const char* name, int syncDir) { return base->xDelete(base, name, syncDir); }
int Access(sqlite3_vfs*, const char* name, int flags, int* out) { return base->xAccess(base, name, flags, out); }
int FullPathname(sqlite3_vfs*, const char* name, int n, char* out) { return base->xFullPathname(base, name, n, out); }
void* DlOpen(sqlite3_vfs*, const char* name) { return base->xDlOpen(base, name); }
void DlError(sqlite3_vfs*, int n, char* out) { base->xDlError(base, n, out); }
void (*DlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) { return base->xDlSym(base, handle, symbol); }
void DlClose(sqlite3_vfs*, void* handle) { base->xDlClose(base, handle); }
int Randomness(sqlite3_vfs*, int n, char* out) { return base->xRandomness(base, n, out); }
int Sleep(sqlite3_vfs*, int micros) { return base->xSleep(base, micros); }
int CurrentTime(sqlite3_vfs*, double* out) { return base->xCurrentTime(base, out); }
int GetLastError(sqlite3_vfs*, int n, char* out) {
    return base->xGetLastError ? base->xGetLastError(base, n, out) : 0;
}
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) { return base->xCurrentTimeInt64(base, out); }
int SetSystemCall(sqlite3_vfs*, const char* name, sqlite3_syscall_ptr p) {
    return base->xSetSystemCall(base, name, p);
}
sqlite3_syscall_ptr GetSystemCall(sqlite3_vfs*, const char* name) { return base->xGetSystemCall(base, name); }
const char* NextSystemCall(sqlite3_vfs*, const char* name) { return base->xNextSystemCall(base, name); }

void DropOnRollback(void* db) {
    sqlite3_file* log = nullptr;
    if (sqlite3_file_control(static_cast<sqlite3*>(db), "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) == SQLITE_OK &&
        log && log->pMethods == &kLogMethods)
        Drop(Of(log));
}

}  // namespace

void DropBufferedLogOnRollback(sqlite3* db) { sqlite3_rollback_hook(db, DropOnRollback, db); }

const char* BufferedLogVfs() {
    static const char* registered = [] () -> const char* {
        base = sqlite3_vfs_find(nullptr);
        // The calls below are the default VFS's own, which is a unix one.
        if (!base || base->iVersion < 3)
            return nullptr;
        vfs.iVersion = 3;
        vfs.szOsFile = static_cast<int>(sizeof(LogFile)) + base->szOsFile;
        vfs.mxPathname = base->mxPathname;
        vfs.zName = "cvp-buffered-log";
        vfs.xOpen = Open;
        vfs.xDelete = Delete;
        vfs.xAccess = Access;
        vfs.xFullPathname = FullPathname;
        vfs.xDlOpen = DlOpen;
        vfs.xDlError = DlError;
        vfs.xDlSym = DlSym;
        vfs.xDlClose = DlClose;
        vfs.xRandomness = Randomness;
        vfs.xSleep = Sleep;
        vfs.xCurrentTime = CurrentTime;
        vfs.xGetLastError = GetLastError;
        vfs.xCurrentTimeInt64 = CurrentTimeInt64;
        vfs.xSetSystemCall = SetSystemCall;
        vfs.xGetSystemCall = GetSystemCall;
        vfs.xNextSystemCall = NextSystemCall;
        if (sqlite3_vfs_register(&vfs, 0) != SQLITE_OK)
            return nullptr;
        return vfs.zName;
    }();
    return registered;
}

}  // namespace cvp
