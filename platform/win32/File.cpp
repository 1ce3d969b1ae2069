// Files, find searches and paths.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <vector>

#include "platform/win32/KernelObject.h"

using namespace win32::detail;

namespace {

// The largest file position there is.
constexpr ULONGLONG kMaxPosition = static_cast<ULONGLONG>(std::numeric_limits<off_t>::max());

// Any of generic read, generic all or the low bit of the mask counts as a read; with WantsWrite
// this picks the open mode, drives the share checks and gates each ReadFile.
bool WantsRead(DWORD access) {
  return (access & (GENERIC_READ | GENERIC_ALL | 0x0001u)) != 0;
}
// An access of 0 wants neither reading nor writing, so the handle is query-only and takes part in
// no share check.
bool WantsWrite(DWORD access) {
  return (access & (GENERIC_WRITE | GENERIC_ALL | 0x0002u | 0x0004u)) != 0;
}

// Names a file by device and inode rather than by path, so two paths to the same file meet in the
// share table.
struct FileId {
  dev_t device;
  ino_t inode;
  bool operator<(const FileId& other) const {
    // Orders by device, then by inode, which gives the strict ordering the multimap needs.
    return device != other.device ? device < other.device : inode < other.inode;
  }
};

// Declared ahead because ShareTable stores pointers to File before the class is defined.
class File;

// The open files of this process by identity, for the share-mode checks.
struct ShareTable {
  // Held by CreateFileA while it checks and registers, by ~File while it unregisters, and by
  // DeleteFileA while it checks.
  std::mutex mutex;
  // A multimap because one file may have several open handles; the pointers do not own, and each
  // File erases its own entry in its destructor.
  std::multimap<FileId, const File*> open;
};

// Allocated once and never freed, so a File destroyed late at exit still finds a live table.
ShareTable& Shares() {
  static ShareTable* table = new ShareTable;
  return *table;
}

// The kernel object behind a handle from CreateFileA; it owns the descriptor.
class File final : public KernelObject {
 public:
  // Takes ownership of `fd`; CreateFileA, not the constructor, enters the object into the share
  // table.
  File(int fd, FileId id, DWORD access, DWORD share, bool seekable)
      : seekable(seekable), m_fd(fd), m_id(id), m_access(access), m_share(share) {}
  ~File() override {
    {
      ShareTable& table = Shares();
      std::lock_guard lock(table.mutex);
      auto [first, last] = table.open.equal_range(m_id);
      for (auto it = first; it != last; ++it) {
        // Matches on the pointer, since other entries with the same FileId belong to other handles
        // on that file.
        if (it->second == this) {
          table.open.erase(it);
          break;
        }
      }
    }
    close(m_fd);  // also drops the advisory lock
  }
  ObjectKind Kind() const override { return ObjectKind::File; }

  int Fd() const { return m_fd; }
  DWORD Access() const { return m_access; }
  DWORD Share() const { return m_share; }

  // The handle's file pointer. For a regular file it lives here rather than
  // in the descriptor, so that reads and writes are positioned calls
  // (pread/pwrite), which skip the kernel's per-descriptor position lock;
  // `positionLock` keeps a read or write and the move of the pointer after
  // it one step, as Windows does for synchronous handles. Anything else (a
  // pipe, a terminal, a device) has no position and is read and written as
  // a stream.
  const bool seekable;
  std::mutex positionLock;
  off_t position = 0;

 private:
  // The access and share values exactly as given to CreateFileA; Compatible and DeleteFileA read
  // them.
  int m_fd;
  FileId m_id;
  DWORD m_access;
  DWORD m_share;
};

// Whether an open with this access and share mode is compatible with one
// that is already open.
// Opens without read or write access (queries only) take part in no check.
bool Compatible(DWORD access, DWORD share, const File& other) {
  if (!WantsRead(access) && !WantsWrite(access)) return true;
  if (!WantsRead(other.Access()) && !WantsWrite(other.Access())) return true;
  // The new open is checked against the other handle's share mode, then the other's access against
  // the new share mode. Example: the other has GENERIC_READ with FILE_SHARE_READ; a new
  // GENERIC_WRITE open fails here on the write test, and a new read-only open with share 0 fails
  // at the third test.
  if (WantsRead(access) && !(other.Share() & FILE_SHARE_READ)) return false;
  if (WantsWrite(access) && !(other.Share() & FILE_SHARE_WRITE)) return false;
  if (WantsRead(other.Access()) && !(share & FILE_SHARE_READ)) return false;
  if (WantsWrite(other.Access()) && !(share & FILE_SHARE_WRITE)) return false;
  return true;
}

// "a/b/c" gives "a/b", "c" gives "." and "/c" gives "/".
std::string ParentOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// stat follows symbolic links, and any stat failure counts as not a directory.
bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A missing file is ERROR_FILE_NOT_FOUND, a missing folder on the way to it
// ERROR_PATH_NOT_FOUND, as Windows tells them apart.
DWORD MissingError(const std::string& path) {
  // Example: for a missing "/tmp/x" with "/tmp" present this gives ERROR_FILE_NOT_FOUND; for
  // "/nope/x" it gives ERROR_PATH_NOT_FOUND.
  return IsDirectory(ParentOf(path)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

DWORD OpenError(int error, const std::string& path) {
  if (error == ENOENT) return MissingError(path);
  // EEXIST only comes from the O_EXCL create in CreateFileA.
  if (error == EEXIST) return ERROR_FILE_EXISTS;
  return ErrorFromErrno(error);
}

// Empty when the handle is not of the File kind, and callers then return without setting an error
// of their own. The returned shared_ptr keeps the File alive for the rest of the call.
std::shared_ptr<File> FileOf(HANDLE handle) {
  return LookupAs<File>(handle, ObjectKind::File);
}

// tv_sec is shifted by the distance between the two epochs and scaled to 100 ns ticks, and the
// nanoseconds add their hundreds.
FILETIME ToFileTime(const timespec& ts) {
  // 100-nanosecond intervals since 1601-01-01.
  const ULONGLONG ticks =
      (static_cast<ULONGLONG>(ts.tv_sec) + 11644473600ull) * 10000000ull + static_cast<ULONGLONG>(ts.tv_nsec) / 100u;
  // The 64-bit tick count is split into a low and a high DWORD.
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// Gives only three answers; read-only is decided by whether this process may write the path, not
// by the mode bits.
DWORD AttributesOf(const std::string& path, const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  return access(path.c_str(), W_OK) == 0 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

// Folds only A to Z, so the case of other bytes still counts in a match.
char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// '*' matches any run of characters, '?' any one; letter case is ignored.
bool MatchWildcard(const char* pattern, const char* name) {
  // The last '*' seen and the point in `name` it began at, kept so a mismatch can backtrack.
  const char* starPattern = nullptr;
  const char* starName = nullptr;
  while (*name) {
    // A '*' first matches nothing and records where it stood.
    if (*pattern == '*') {
      starPattern = ++pattern;
      starName = name;
    } else if (*pattern == '?' || (*pattern && LowerAscii(*pattern) == LowerAscii(*name))) {
      ++pattern;
      ++name;
    } else if (starPattern) {
      pattern = starPattern;
      name = ++starName;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

// Example: "readme.*" against "readme" fails the plain match, then "readme" is retried without the
// ".*" and matches.
bool MatchFindPattern(const std::string& pattern, const std::string& name) {
  if (MatchWildcard(pattern.c_str(), name.c_str())) return true;
  // As on Windows, "x.*" also matches "x" without an extension ("*.*" matches all).
  if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0 && name.find('.') == std::string::npos)
    return MatchWildcard(pattern.substr(0, pattern.size() - 2).c_str(), name.c_str());
  return false;
}

// A snapshot of the matching entries, sorted, taken by FindFirstFileA; `next` is the index
// FindNextFileA hands out next, under `mutex`.
class FindSearch final : public KernelObject {
 public:
  ObjectKind Kind() const override { return ObjectKind::Find; }
  std::mutex mutex;
  std::vector<WIN32_FIND_DATAA> entries;
  size_t next = 0;
};

}  // namespace

namespace win32 {

// Only the separators change; letters, case and any drive prefix are left as given.
std::string ToPosixPath(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::string ToWindowsPath(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

// Answers the folder of the running executable with its trailing '/'; when the link cannot be read
// it answers "./".
std::string ProgramFolder() {
  char buffer[4096];
  // readlink adds no terminator, so the length `n` is used to build the string.
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n <= 0) return "./";
  std::string path(buffer, static_cast<size_t>(n));
  return path.substr(0, path.find_last_of('/') + 1);
}

std::string SafeFileNameComponent(std::string_view text) {
  // One character out for each character in, cut at 200, and "_" for no text.
  constexpr std::size_t kMaxLength = 200;
  const std::string_view kept = text.substr(0, kMaxLength);
  // Starts as all '_', so a rejected byte simply stays '_' and an empty text yields "_". Example:
  // "..a:b" gives "__a_b".
  std::string out(std::max<std::size_t>(kept.size(), 1), '_');
  // No leading dot: neither "." nor ".." nor a hidden file. Every dot before
  // the first other character becomes '_'.
  bool leadingDots = true;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const char ch = kept[i];
    const auto c = static_cast<unsigned char>(ch);
    const bool bad = c < 0x20 || c == 0x7F || std::strchr("/\\:*?\"<>|", ch) != nullptr;
    // Once a character other than a dot is seen, this stays false for the rest of the text.
    leadingDots = leadingDots && ch == '.';
    if (!bad && !leadingDots) out[i] = ch;
  }
  return out;
}

}  // namespace win32

HANDLE WINAPI CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                          DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE) {
  // A null or empty name fails with ERROR_PATH_NOT_FOUND and creates nothing.
  if (fileName == nullptr || fileName[0] == '\0') {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // Refused up front are a disposition outside CREATE_NEW to TRUNCATE_EXISTING, overlapped I/O,
  // and truncation without write access.
  if (creationDisposition < CREATE_NEW || creationDisposition > TRUNCATE_EXISTING ||
      (flagsAndAttributes & FILE_FLAG_OVERLAPPED) ||
      (creationDisposition == TRUNCATE_EXISTING && !WantsWrite(desiredAccess))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const std::string path = win32::ToPosixPath(fileName);
  const bool read = WantsRead(desiredAccess);
  const bool write = WantsWrite(desiredAccess);
  // A query-only open still needs a mode, so it opens read-only.
  const int mode = write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY;

  // Open without truncating: the share check comes first.
  bool existed = true;
  int fd = -1;
  // Another process can create or delete the file between the plain open and the O_EXCL create.
  // Example: OPEN_ALWAYS gets ENOENT, the create then gets EEXIST, and the loop tries the plain
  // open again, up to 8 times.
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    // CREATE_NEW skips the plain open, so an existing file always ends in EEXIST.
    if (creationDisposition != CREATE_NEW) {
      fd = open(path.c_str(), mode | O_CLOEXEC);
      if (fd >= 0 || errno != ENOENT || creationDisposition == OPEN_EXISTING ||
          creationDisposition == TRUNCATE_EXISTING)
        break;
    }
    // O_EXCL means `existed` is false only when this call made the file.
    fd = open(path.c_str(), mode | O_CLOEXEC | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
      existed = false;
    } else if (errno != EEXIST || creationDisposition == CREATE_NEW) {
      break;
    }
  }
  // errno is still that of the last failed open, since nothing between resets it.
  if (fd < 0) {
    SetLastError(OpenError(errno, path));
    return INVALID_HANDLE_VALUE;
  }
  struct stat st {};
  // Directories and descriptors that cannot be queried are refused as ERROR_ACCESS_DENIED.
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  const FileId id{st.st_dev, st.st_ino};
  std::shared_ptr<File> file;
  {
    ShareTable& table = Shares();
    std::lock_guard lock(table.mutex);
    auto [first, last] = table.open.equal_range(id);
    bool ok = true;
    // Every handle this process has on the same file is checked, and the loop stops at the first
    // conflict.
    for (auto it = first; it != last && ok; ++it) ok = Compatible(desiredAccess, shareMode, *it->second);
    // Other processes: a handle that denies writing holds a shared advisory
    // lock, which a writer's probe for an exclusive lock runs into.
    if (ok && write) {
      // The exclusive lock is taken without blocking and released at once; it fails while any
      // other descriptor holds the shared lock below. flock is advisory, so only processes using
      // it are seen.
      if (flock(fd, LOCK_EX | LOCK_NB) == 0)
        flock(fd, LOCK_UN);
      else
        ok = false;
    }
    if (!ok) {
      // Only a file this call created is removed, so a refused open leaves no new empty file
      // behind.
      if (!existed) unlink(path.c_str());
      close(fd);
      SetLastError(ERROR_SHARING_VIOLATION);
      return INVALID_HANDLE_VALUE;
    }
    // This shared lock stays for the life of the descriptor, and a failure to take it is ignored.
    if (!(shareMode & FILE_SHARE_WRITE) && (read || write)) flock(fd, LOCK_SH | LOCK_NB);
    // Only regular files get a handle-held pointer; everything else is read and written as a
    // stream.
    file = std::make_shared<File>(fd, id, desiredAccess, shareMode, S_ISREG(st.st_mode));
    // Registered before the table lock is released, so a concurrent open sees this handle.
    table.open.emplace(id, file.get());
  }
  // Truncation waits until the share check has passed, so a refused open never empties a file.
  // When ftruncate fails, as on a descriptor opened without write access under CREATE_ALWAYS, the
  // path is truncated instead.
  if (existed && (creationDisposition == CREATE_ALWAYS || creationDisposition == TRUNCATE_EXISTING)) {
    if (ftruncate(fd, 0) != 0 && truncate(path.c_str(), 0) != 0) {
      SetLastError(ErrorFromErrno(errno));
      // No handle is inserted, and the File's destructor also removes the share-table entry.
      return INVALID_HANDLE_VALUE;  // `file` closes the descriptor
    }
  }
  HANDLE handle = InsertHandle(file);
  // The last error is set on success as well: ERROR_ALREADY_EXISTS when CREATE_ALWAYS or
  // OPEN_ALWAYS found the file, else ERROR_SUCCESS.
  const bool reportExisting = existed && (creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS);
  SetLastError(reportExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

BOOL WINAPI ReadFile(HANDLE handle, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped) {
  // Zeroed first, so every failure before the loop reports no bytes.
  if (read) *read = 0;
  auto file = FileOf(handle);
  if (!file) return FALSE;
  // A null buffer is accepted only for a zero-byte read.
  if (overlapped != nullptr || (buffer == nullptr && toRead > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!WantsRead(file->Access())) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Held for the whole call, so two reads on one handle cannot use the same position.
  std::lock_guard lock(file->positionLock);
  if (file->seekable) {
    // A read at or past the end reads nothing, however far the pointer was
    // moved: the count never reaches past the largest position there is.
    toRead = static_cast<DWORD>(std::min<std::uint64_t>(toRead, kMaxPosition - file->position));
  }
  DWORD done = 0;
  // Short reads are repeated until the count is met or the data ends; on a pipe this waits for
  // more input until then.
  while (done < toRead) {
    char* at = static_cast<char*>(buffer) + done;
    const ssize_t n =
        file->seekable ? ::pread(file->Fd(), at, toRead - done, file->position) : ::read(file->Fd(), at, toRead - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (read) *read = done;
      // `*read` reports the bytes already copied before the failure.
      SetLastError(errno == EISDIR ? ERROR_ACCESS_DENIED : ERROR_READ_FAULT);
      return FALSE;
    }
    if (n == 0) break;  // the end of the file: no failure
    done += static_cast<DWORD>(n);
    if (file->seekable) file->position += n;
  }
  if (read) *read = done;
  return TRUE;
}

BOOL WINAPI WriteFile(HANDLE handle, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped) {
  if (written) *written = 0;
  auto file = FileOf(handle);
  if (!file) return FALSE;
  if (overlapped != nullptr || (buffer == nullptr && toWrite > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!WantsWrite(file->Access())) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  std::lock_guard lock(file->positionLock);
  // Short writes are repeated until every byte is written; a position past the end leaves the gap
  // to the file system.
  DWORD done = 0;
  while (done < toWrite) {
    const char* from = static_cast<const char*>(buffer) + done;
    const ssize_t n = file->seekable ? ::pwrite(file->Fd(), from, toWrite - done, file->position)
                                     : ::write(file->Fd(), from, toWrite - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (written) *written = done;
      // No room on the disk, or a position beyond the largest file there is.
      SetLastError(errno == ENOSPC || errno == EFBIG || errno == EINVAL ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
      return FALSE;
    }
    done += static_cast<DWORD>(n);
    // Only a regular file's pointer moves; a stream has none.
    if (file->seekable) file->position += n;
  }
  if (written) *written = done;
  return TRUE;
}

// Moves the handle's pointer; `limit` is the largest position the caller can
// be told (SetFilePointer without its high half answers 32 bits).
static bool MoveFilePointer(HANDLE handle, LONGLONG distance, DWORD method, LONGLONG* position,
                            ULONGLONG limit = kMaxPosition) {
  auto file = FileOf(handle);
  if (!file) return false;
  if (method != FILE_BEGIN && method != FILE_CURRENT && method != FILE_END) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (!file->seekable) {
    // A pipe or a device has no pointer to move.
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // Windows refuses a move before the start and leaves the position alone;
  // a sum that does not fit 64 bits comes out negative there, and is refused
  // the same way.
  std::lock_guard lock(file->positionLock);
  // FILE_BEGIN counts from 0, FILE_CURRENT from the handle's pointer, and FILE_END from the size
  // fstat reports now.
  LONGLONG base = 0;
  if (method == FILE_CURRENT) base = file->position;
  if (method == FILE_END) {
    struct stat st {};
    if (fstat(file->Fd(), &st) != 0) {
      SetLastError(ErrorFromErrno(errno));
      return false;
    }
    base = st.st_size;
  }
  LONGLONG target = 0;
  // Example: with the pointer at 10, a distance of -11 gives -1, which is refused and leaves the
  // pointer at 10.
  if (__builtin_add_overflow(base, distance, &target) || target < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return false;
  }
  // Positions past the end of the file are allowed; only the caller's limit applies. Example:
  // 0x100000000 against the 32-bit limit fails.
  if (static_cast<ULONGLONG>(target) > limit) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // The pointer changes only after every check has passed.
  file->position = static_cast<off_t>(target);
  *position = target;
  return true;
}

DWORD WINAPI SetFilePointer(HANDLE handle, LONG distance, PLONG distanceHigh, DWORD moveMethod) {
  // With a high half, its bits and the unsigned bits of `distance` form one 64-bit value; high 1
  // and distance -1 give 0x1FFFFFFFF. Without it, `distance` is sign-extended, so -1 moves back
  // one byte.
  const LONGLONG move = distanceHigh
                            ? static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(*distanceHigh)) << 32) |
                                                    static_cast<DWORD>(distance))
                            : static_cast<LONGLONG>(distance);
  LONGLONG position = 0;
  // Without the high half the new position must fit the 32 bits answered.
  if (!MoveFilePointer(handle, move, moveMethod, &position, distanceHigh ? kMaxPosition : 0xFFFFFFFFull))
    return INVALID_SET_FILE_POINTER;
  // The high half is written back only on success.
  if (distanceHigh) *distanceHigh = static_cast<LONG>(position >> 32);
  // A position whose low half is 0xFFFFFFFF is told apart by the last error.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(position);
}

// Takes the full 64-bit distance, and `newPosition` may be null.
BOOL WINAPI SetFilePointerEx(HANDLE handle, LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD moveMethod) {
  LONGLONG position = 0;
  if (!MoveFilePointer(handle, distance.QuadPart, moveMethod, &position)) return FALSE;
  if (newPosition) newPosition->QuadPart = position;
  return TRUE;
}

DWORD WINAPI GetFileSize(HANDLE handle, LPDWORD fileSizeHigh) {
  auto file = FileOf(handle);
  struct stat st {};
  if (!file || fstat(file->Fd(), &st) != 0) {
    if (file) SetLastError(ErrorFromErrno(errno));
    return INVALID_FILE_SIZE;
  }
  // The size is split the same way as the pointer; the high half is dropped when `fileSizeHigh` is
  // null.
  const auto size = static_cast<ULONGLONG>(st.st_size);
  if (fileSizeHigh) *fileSizeHigh = static_cast<DWORD>(size >> 32);
  // Lets a caller tell a size whose low half equals INVALID_FILE_SIZE from a failure.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size);
}

BOOL WINAPI GetFileSizeEx(HANDLE handle, LARGE_INTEGER* size) {
  auto file = FileOf(handle);
  struct stat st {};
  // A null `size` and a failed fstat both report ERROR_INVALID_PARAMETER.
  if (!file || size == nullptr || fstat(file->Fd(), &st) != 0) {
    if (file) SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  size->QuadPart = st.st_size;
  return TRUE;
}

BOOL WINAPI SetEndOfFile(HANDLE handle) {
  auto file = FileOf(handle);
  if (!file) return FALSE;
  if (!WantsWrite(file->Access()) || !file->seekable) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  std::lock_guard lock(file->positionLock);
  // The file is cut or extended to the handle's pointer, and the pointer itself does not move.
  if (ftruncate(file->Fd(), file->position) != 0) {
    SetLastError(errno == EFBIG || errno == EINVAL ? ERROR_DISK_FULL : ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI FlushFileBuffers(HANDLE handle) {
  auto file = FileOf(handle);
  if (!file) return FALSE;
  // EINVAL, which a descriptor that cannot be synced gives, counts as success.
  if (fsync(file->Fd()) != 0 && errno != EINVAL) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

HANDLE WINAPI FindFirstFileA(LPCSTR fileName, LPWIN32_FIND_DATAA findData) {
  if (fileName == nullptr || findData == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const std::string path = win32::ToPosixPath(fileName);
  // Example: "logs\\*.txt" searches folder "logs" for "*.txt", and "*.txt" alone searches ".".
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string pattern = slash == std::string::npos ? path : path.substr(slash + 1);
  // A name ending in a separator leaves no pattern and finds nothing.
  if (pattern.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  auto find = std::make_shared<FindSearch>();
  // The whole folder is read up front, so later changes are not seen; "." and ".." are kept when
  // they match.
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    // Names of MAX_PATH bytes or more are skipped, which keeps the copy into cFileName with its
    // terminator in bounds.
    if (name.size() >= MAX_PATH || !MatchFindPattern(pattern, name)) continue;
    const std::string full = folder + "/" + name;
    struct stat st {};
    // stat follows links; a dangling link falls back to lstat, and an entry that has vanished is
    // skipped.
    if (stat(full.c_str(), &st) != 0 && lstat(full.c_str(), &st) != 0) continue;
    WIN32_FIND_DATAA data{};
    data.dwFileAttributes = AttributesOf(full, st);
    // The modification time fills the creation time as well.
    data.ftCreationTime = ToFileTime(st.st_mtim);
    data.ftLastAccessTime = ToFileTime(st.st_atim);
    data.ftLastWriteTime = ToFileTime(st.st_mtim);
    // Directories keep a size of zero.
    if (!S_ISDIR(st.st_mode)) {
      data.nFileSizeHigh = static_cast<DWORD>(static_cast<ULONGLONG>(st.st_size) >> 32);
      data.nFileSizeLow = static_cast<DWORD>(st.st_size);
    }
    std::memcpy(data.cFileName, name.c_str(), name.size() + 1);
    find->entries.push_back(data);
  }
  closedir(dir);
  if (find->entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // A bytewise sort by name makes the order independent of readdir's order.
  std::sort(find->entries.begin(), find->entries.end(), [](const WIN32_FIND_DATAA& a, const WIN32_FIND_DATAA& b) {
    return std::strcmp(a.cFileName, b.cFileName) < 0;
  });
  *findData = find->entries[0];
  find->next = 1;
  SetLastError(ERROR_SUCCESS);
  return InsertHandle(find);
}

// Each call hands out one snapshot entry; after the last, every call fails with
// ERROR_NO_MORE_FILES.
BOOL WINAPI FindNextFileA(HANDLE handle, LPWIN32_FIND_DATAA findData) {
  auto find = LookupAs<FindSearch>(handle, ObjectKind::Find);
  if (!find) return FALSE;
  if (findData == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(find->mutex);
  if (find->next >= find->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  *findData = find->entries[find->next++];
  return TRUE;
}

BOOL WINAPI FindClose(HANDLE handle) {
  // A handle of another kind fails here and is not closed.
  if (!LookupAs<FindSearch>(handle, ObjectKind::Find)) return FALSE;
  return CloseHandle(handle);
}

static std::string CurrentDirectory() {
  char buffer[4096];
  // A failure of getcwd answers "/".
  if (getcwd(buffer, sizeof(buffer)) == nullptr) return "/";
  return buffer;
}

// Copies a result out as the path functions do: the length without the
// terminator when it fits, else the size needed with it.
static DWORD CopyPathOut(const std::string& text, DWORD bufferLength, LPSTR buffer) {
  // Example: "abc" with a length of 3 copies nothing and returns 4; with 4 it copies the
  // terminator too and returns 3.
  if (buffer == nullptr || bufferLength <= text.size()) return static_cast<DWORD>(text.size() + 1);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}

// Works on the text alone: it neither checks that the path exists nor resolves links.
DWORD WINAPI GetFullPathNameA(LPCSTR fileName, DWORD bufferLength, LPSTR buffer, LPSTR* filePart) {
  if (fileName == nullptr || fileName[0] == '\0') {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  std::string path = win32::ToPosixPath(fileName);
  if (path[0] != '/') path = CurrentDirectory() + "/" + path;
  const bool trailing = path.back() == '/';
  std::vector<std::string> parts;
  size_t start = 0;
  // The `<=` also processes the last segment; empty and "." segments are dropped, and ".." drops
  // the previous one, or nothing at the root.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string full;
  for (const std::string& part : parts) full += "\\" + part;
  // The root comes out as "\\", and a trailing separator in the input is kept.
  if (full.empty() || trailing) full += "\\";
  const DWORD result = CopyPathOut(full, bufferLength, buffer);
  // `filePart` is set only when the path was copied; it is null when the result ends in a
  // separator.
  if (filePart && result == full.size()) {
    const size_t last = full.find_last_of('\\');
    *filePart = last + 1 < full.size() ? buffer + last + 1 : nullptr;
  }
  return result;
}

DWORD WINAPI GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer) {
  // The working directory is reported with backslashes.
  return CopyPathOut(win32::ToWindowsPath(CurrentDirectory()), bufferLength, buffer);
}

BOOL WINAPI CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES) {
  if (pathName == nullptr) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  std::string path = win32::ToPosixPath(pathName);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (mkdir(path.c_str(), 0777) != 0) {
    SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI RemoveDirectoryA(LPCSTR pathName) {
  if (pathName == nullptr) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  const std::string path = win32::ToPosixPath(pathName);
  if (rmdir(path.c_str()) != 0) {
    // ENOTDIR, from a file or a non-folder on the way, becomes ERROR_INVALID_NAME.
    SetLastError(errno == ENOENT ? MissingError(path)
                                 : (errno == ENOTDIR ? ERROR_INVALID_NAME : ErrorFromErrno(errno)));
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI DeleteFileA(LPCSTR fileName) {
  if (fileName == nullptr) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  const std::string path = win32::ToPosixPath(fileName);
  struct stat st {};
  // lstat means a symbolic link is deleted itself, not its target.
  if (lstat(path.c_str(), &st) != 0) {
    SetLastError(errno == ENOENT ? MissingError(path) : ErrorFromErrno(errno));
    return FALSE;
  }
  if (S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  {
    // A file that this process holds open without FILE_SHARE_DELETE stays.
    ShareTable& table = Shares();
    std::lock_guard lock(table.mutex);
    auto [first, last] = table.open.equal_range(FileId{st.st_dev, st.st_ino});
    for (auto it = first; it != last; ++it) {
      // One handle without FILE_SHARE_DELETE is enough to refuse; handles of other processes are
      // not consulted.
      if (!(it->second->Share() & FILE_SHARE_DELETE)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
      }
    }
  }
  if (unlink(path.c_str()) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

DWORD WINAPI GetFileAttributesA(LPCSTR fileName) {
  if (fileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  const std::string path = win32::ToPosixPath(fileName);
  struct stat st {};
  // stat follows links, so this reports on a link's target.
  if (stat(path.c_str(), &st) != 0) {
    SetLastError(errno == ENOENT ? MissingError(path) : ErrorFromErrno(errno));
    return INVALID_FILE_ATTRIBUTES;
  }
  return AttributesOf(path, st);
}
