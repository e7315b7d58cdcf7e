#include "core/db/BufferedLogVfs.h"

#include <sqlite3.h>

#include <cstring>
#include <new>

namespace cvp {

namespace {

constexpr int kFrameHeader = 24;  // a log frame: this header, then one page

sqlite3_vfs* baseVfs = nullptr;  // the default VFS, which does the real work
sqlite3_vfs logVfs{};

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

int VfsOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    // Every file but a log is the default VFS's own, in the space given.
    if (!(flags & SQLITE_OPEN_WAL))
        return baseVfs->xOpen(baseVfs, name, file, flags, outFlags);
    LogFile* f = new (file) LogFile;
    f->file.pMethods = nullptr;
    f->real = reinterpret_cast<sqlite3_file*>(f + 1);
    const int rc = baseVfs->xOpen(baseVfs, name, f->real, flags, outFlags);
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
int VfsDelete(sqlite3_vfs*, const char* name, int syncDir) { return baseVfs->xDelete(baseVfs, name, syncDir); }
int VfsAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
    return baseVfs->xAccess(baseVfs, name, flags, out);
}
int VfsFullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
    return baseVfs->xFullPathname(baseVfs, name, n, out);
}
void* VfsDlOpen(sqlite3_vfs*, const char* name) { return baseVfs->xDlOpen(baseVfs, name); }
void VfsDlError(sqlite3_vfs*, int n, char* out) { baseVfs->xDlError(baseVfs, n, out); }
void (*VfsDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
    return baseVfs->xDlSym(baseVfs, handle, symbol);
}
void VfsDlClose(sqlite3_vfs*, void* handle) { baseVfs->xDlClose(baseVfs, handle); }
int VfsRandomness(sqlite3_vfs*, int n, char* out) { return baseVfs->xRandomness(baseVfs, n, out); }
int VfsSleep(sqlite3_vfs*, int micros) { return baseVfs->xSleep(baseVfs, micros); }
int VfsCurrentTime(sqlite3_vfs*, double* out) { return baseVfs->xCurrentTime(baseVfs, out); }
int VfsGetLastError(sqlite3_vfs*, int n, char* out) {
    return baseVfs->xGetLastError ? baseVfs->xGetLastError(baseVfs, n, out) : 0;
}
int VfsCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) { return baseVfs->xCurrentTimeInt64(baseVfs, out); }
int VfsSetSystemCall(sqlite3_vfs*, const char* name, sqlite3_syscall_ptr p) {
    return baseVfs->xSetSystemCall(baseVfs, name, p);
}
sqlite3_syscall_ptr VfsGetSystemCall(sqlite3_vfs*, const char* name) { return baseVfs->xGetSystemCall(baseVfs, name); }
const char* VfsNextSystemCall(sqlite3_vfs*, const char* name) { return baseVfs->xNextSystemCall(baseVfs, name); }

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
        baseVfs = sqlite3_vfs_find(nullptr);
        // The calls below are the default VFS's own, which is a unix one.
        if (!baseVfs || baseVfs->iVersion < 3)
            return nullptr;
        logVfs.iVersion = 3;
        logVfs.szOsFile = static_cast<int>(sizeof(LogFile)) + baseVfs->szOsFile;
        logVfs.mxPathname = baseVfs->mxPathname;
        logVfs.zName = "cvp-buffered-log";
        logVfs.xOpen = VfsOpen;
        logVfs.xDelete = VfsDelete;
        logVfs.xAccess = VfsAccess;
        logVfs.xFullPathname = VfsFullPathname;
        logVfs.xDlOpen = VfsDlOpen;
        logVfs.xDlError = VfsDlError;
        logVfs.xDlSym = VfsDlSym;
        logVfs.xDlClose = VfsDlClose;
        logVfs.xRandomness = VfsRandomness;
        logVfs.xSleep = VfsSleep;
        logVfs.xCurrentTime = VfsCurrentTime;
        logVfs.xGetLastError = VfsGetLastError;
        logVfs.xCurrentTimeInt64 = VfsCurrentTimeInt64;
        logVfs.xSetSystemCall = VfsSetSystemCall;
        logVfs.xGetSystemCall = VfsGetSystemCall;
        logVfs.xNextSystemCall = VfsNextSystemCall;
        if (sqlite3_vfs_register(&logVfs, 0) != SQLITE_OK)
            return nullptr;
        return logVfs.zName;
    }();
    return registered;
}

}  // namespace cvp
