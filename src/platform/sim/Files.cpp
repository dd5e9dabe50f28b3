// Files of the simulated Windows: the real file system below a root folder, with Windows
// paths (completed against a current directory, names in any case), sharing and error codes.
#include "platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sim/SimState.h"

namespace {

constexpr char16_t kDefaultSystemFolder[] = u"C:\\Windows\\System32";
constexpr char16_t kDefaultModuleFileName[] = u"C:\\Program Files\\QEN Host\\qenhost.exe";
// Never passes IsDriveLetter, so it cannot collide with a drive parsed from a path.
constexpr char16_t kUncDrive = u'\\';  // the "drive" of \\server\share paths

bool IsDriveLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// A full Windows path: its drive and its names, with "." and ".." applied.
struct FullPath {
  char16_t drive = u'C';
  std::vector<std::u16string> names;
};

// Appends the names of a relative path; ".." stops at the drive's root, as on Windows.
void AppendNames(FullPath& full, std::u16string_view rest) {
  // Empty names from leading or doubled backslashes are skipped: "\a\.\b\..\c" appends a and c.
  // When the last name ends at rest.size(), start becomes size + 1 and the loop stops.
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find(u'\\', start);
    if (end == std::u16string_view::npos) end = rest.size();
    const std::u16string_view name = rest.substr(start, end - start);
    if (name == u"..") {
      if (!full.names.empty()) full.names.pop_back();
    } else if (!name.empty() && name != u".") {
      full.names.emplace_back(name);
    }
    start = end + 1;
  }
}

// The path as Windows completes it against the current directory (GetFullPathNameW).
FullPath Complete(std::u16string_view path, const FullPath& current) {
  // Slashes are turned first, so the prefix tests below need to know only backslashes.
  std::u16string p(path);
  for (char16_t& c : p)
    if (c == u'/') c = u'\\';
  if (p.rfind(u"\\\\?\\", 0) == 0) p.erase(0, 4);
  FullPath full;
  if (p.size() >= 2 && p[1] == u':' && IsDriveLetter(p[0])) {
    full.drive = sim::detail::FoldCase(p[0]);
    const std::u16string_view rest = std::u16string_view(p).substr(2);
    // "C:name" is relative to the current directory when that is on the same drive.
    if ((rest.empty() || rest[0] != u'\\') && full.drive == current.drive) full = current;
    // From C:\Windows\System32, "C:..\x" gives C:\Windows\x. "D:x" starts at the root of D:, since
    // only one current directory is kept for all drives.
    AppendNames(full, rest);
  } else if (p.rfind(u"\\\\", 0) == 0) {
    // Server and share become ordinary names: \\srv\share\f gives srv, share and f, which Resolve
    // places below the root's unc folder.
    full.drive = kUncDrive;
    AppendNames(full, std::u16string_view(p).substr(2));
  } else {
    full.drive = current.drive;
    // With D:\a\b as current directory, "\x" keeps only the drive and gives D:\x, "x" gives
    // D:\a\b\x, and an empty path gives D:\a\b itself.
    if (p.empty() || p[0] != u'\\') full = current;
    AppendNames(full, p);
  }
  return full;
}

// The path as Windows writes it: no trailing backslash except at a drive's root.
std::u16string TextOf(const FullPath& full) {
  // Both prefixes already end in a backslash, so separators go only between names, and a drive
  // without names stays "C:\".
  std::u16string out =
      full.drive == kUncDrive ? std::u16string(u"\\\\") : std::u16string{full.drive, u':', u'\\'};
  for (size_t i = 0; i < full.names.size(); ++i) {
    if (i > 0) out += u'\\';
    out += full.names[i];
  }
  return out;
}

// The mutex guards every other field. root stays empty until RootLocked or SetFileRoot fills it,
// and ownsRoot tells whether the folder was made here and has to be deleted here.
struct FileSystem {
  std::mutex mutex;
  std::string root;
  bool ownsRoot = false;
  std::u16string systemFolder = kDefaultSystemFolder;
  std::u16string moduleFileName = kDefaultModuleFileName;
  FullPath currentDirectory = Complete(kDefaultSystemFolder, {});
  std::map<char16_t, std::string> drives;  // mapped drive letters (upper case) -> host folder

  ~FileSystem() {
    if (ownsRoot) {
      // The overload with an error code reports a failed deletion there instead of throwing out of
      // the destructor.
      std::error_code ignored;
      std::filesystem::remove_all(root, ignored);
    }
  }
};
FileSystem& TheFileSystem() {
  static FileSystem fs;
  return fs;
}

// Declared ahead because the calls form a circle: RootLocked calls it, it calls Resolve, and
// Resolve calls RootLocked.
void EnsureSystemFolder(FileSystem& fs);

// Caller holds the mutex. A fresh root is a booted machine: its system folder is there.
const std::string& RootLocked(FileSystem& fs) {
  if (fs.root.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a modifiable string.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qen-sim-XXXXXX";
    if (mkdtemp(pattern.data())) {
      // Must be set before EnsureSystemFolder, which comes back here through Resolve: with root
      // still empty, each round would make another folder and never end.
      fs.root = pattern;
      fs.ownsRoot = true;
      EnsureSystemFolder(fs);
    }
  }
  return fs.root;
}

// The entry of folder whose name equals name in any case, or the name itself when none does.
std::string FindName(const std::string& folder, const std::u16string& name, bool* found) {
  // The exact spelling is tried first, which spares the folder scan and keeps two names apart that
  // differ only in case on the host. lstat lets a dangling link count as present.
  const std::string exact = sim::detail::ToUtf8(name);
  struct stat st;
  *found = ::lstat((folder + "/" + exact).c_str(), &st) == 0;
  if (*found) return exact;
  std::string match = exact;
  // When several entries match in another case, the first one readdir returns is taken. A folder
  // that cannot be opened counts as having no match.
  if (DIR* dir = ::opendir(folder.empty() ? "/" : folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      if (sim::detail::SameText(sim::detail::FromUtf8(entry->d_name), name)) {
        match = entry->d_name;
        *found = true;
        break;
      }
    }
    ::closedir(dir);
  }
  return match;
}

// Caller holds the mutex. Every existing name is found in the case it has on disk; the rest
// keep the caller's case, so a new file joins the folder that is already there.
std::string Resolve(FileSystem& fs, std::u16string_view windowsPath) {
  const FullPath full = Complete(windowsPath, fs.currentDirectory);
  std::string host;
  if (full.drive == kUncDrive) {
    host = RootLocked(fs) + "/unc";
  } else if (auto mapped = fs.drives.find(full.drive); mapped != fs.drives.end()) {
    // A mapped drive is its host folder directly and does not bring a root into being.
    host = mapped->second;
  } else {
    host = RootLocked(fs);
    host += '/';
    // The drive is upper case here, so D gives 'd' and D:\x lies at <root>/d/x.
    host += static_cast<char>(full.drive - u'A' + 'a');
  }
  while (!host.empty() && host.back() == '/') host.pop_back();
  // Once a name is missing nothing below it can exist, so the remaining names are appended without
  // a search. If only Windows exists, C:\WINDOWS\New\a.txt becomes <root>/c/Windows/New/a.txt.
  bool found = true;
  for (const std::u16string& name : full.names) {
    const std::string onDisk = found ? FindName(host, name, &found) : sim::detail::ToUtf8(name);
    host += '/';
    host += onDisk;
  }
  // A drive mapped to "/" has lost its slash above; without names to append it is put back.
  return host.empty() ? "/" : host;
}

// A null path is treated as an empty one, which means the current directory. The mutex is held
// only for the translation, not for the file operation that follows.
std::string Host(const char16_t* path) {
  FileSystem& fs = TheFileSystem();
  std::lock_guard lock(fs.mutex);
  return Resolve(fs, path ? std::u16string_view(path) : std::u16string_view());
}

// Trailing slashes are ignored, so "/a/b/" asks for /a. "/a" asks for the root, and a path without
// any slash counts as having its parent.
bool ParentExists(const std::string& hostPath) {
  std::string trimmed = hostPath;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const auto slash = trimmed.rfind('/');
  if (slash == std::string::npos) return true;
  struct stat st;
  return ::stat(slash == 0 ? "/" : trimmed.substr(0, slash).c_str(), &st) == 0 &&
         S_ISDIR(st.st_mode);
}

// POSIX has one code for a missing file and a missing folder on the way, while Windows has two.
// ENOENT is therefore split by looking at the parent: a missing x in an existing folder is
// kErrorFileNotFound.
uint32_t ErrnoToWindows(int error, const std::string& hostPath) {
  switch (error) {
    case ENOENT:
      return ParentExists(hostPath) ? platform::kErrorFileNotFound : platform::kErrorPathNotFound;
    case ENOTDIR:
      return platform::kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
      return platform::kErrorAccessDenied;
    case EEXIST:
      return platform::kErrorAlreadyExists;
    case ENOSPC:
      return platform::kErrorDiskFull;
    default:
      return platform::kErrorGenFailure;
  }
}

// Windows file times count units of 100 ns from 1601, so the Unix epoch is added as an offset. One
// second and 250 ns come to the offset plus kFileTimeTicksPerSecond plus 2; the remaining 50 ns
// are cut off.
uint64_t ToFileTime(const struct timespec& t) {
  return platform::kFileTimeUnixEpoch +
         static_cast<uint64_t>(t.tv_sec) * platform::kFileTimeTicksPerSecond +
         static_cast<uint64_t>(t.tv_nsec) / 100;
}

// Owns the descriptor and closes it when the last shared pointer goes. A read or write that has
// already found the file can thus finish after CloseHandle.
class SimFile : public sim::detail::Object {
 public:
  explicit SimFile(int fd) : fd_(fd) {}
  ~SimFile() override { ::close(fd_); }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// capacity counts characters including the terminating zero. "abcd" fits into 5 and reports 4;
// into 4 it is cut to "abc" with a zero, reports 4 and returns false. With capacity 0 the buffer
// is not touched.
bool CopyOut(const std::u16string& value, char16_t* buffer, uint32_t capacity, uint32_t* copied) {
  if (capacity == 0) {
    *copied = 0;
    return false;
  }
  if (value.size() + 1 > capacity) {
    std::memcpy(buffer, value.data(), (capacity - 1) * sizeof(char16_t));
    buffer[capacity - 1] = 0;
    *copied = capacity;
    return false;
  }
  std::memcpy(buffer, value.c_str(), (value.size() + 1) * sizeof(char16_t));
  *copied = static_cast<uint32_t>(value.size());
  return true;
}

void EnsureSystemFolder(FileSystem& fs) {
  std::error_code ignored;
  // The caller holds the mutex, as Resolve needs. Creating config creates the system folder on the
  // way, and folders that already exist are left as they are.
  std::filesystem::create_directories(Resolve(fs, fs.systemFolder + u"\\config"), ignored);
}

}  // namespace

namespace sim {

void SetFileRoot(const std::string& hostFolder) {
  FileSystem& fs = TheFileSystem();
  std::lock_guard lock(fs.mutex);
  // Only a temporary root made here is deleted. The caller's folder is marked as not owned below,
  // so neither a later call nor the destructor removes it.
  if (fs.ownsRoot) {
    std::error_code ignored;
    std::filesystem::remove_all(fs.root, ignored);
  }
  fs.root = hostFolder;
  fs.ownsRoot = false;
  EnsureSystemFolder(fs);
}

// The reference is to the live field, so a later SetFileRoot changes what the caller sees through
// it.
const std::string& FileRoot() {
  FileSystem& fs = TheFileSystem();
  std::lock_guard lock(fs.mutex);
  return RootLocked(fs);
}

std::string HostPath(std::u16string_view windowsPath) {
  FileSystem& fs = TheFileSystem();
  std::lock_guard lock(fs.mutex);
  return Resolve(fs, windowsPath);
}

void MapDrive(char16_t letter, const std::string& hostFolder) {
  FileSystem& fs = TheFileSystem();
  std::lock_guard lock(fs.mutex);
  // Folded as Complete folds a path's drive, so mapping d or D serves both. Mapping a letter again
  // replaces its folder.
  fs.drives[detail::FoldCase(letter)] = hostFolder;
}

void SetSystemFolder(std::u16string_view windowsPath) {
  FileSystem& fs = TheFileSystem();
  std::lock_guard lock(fs.mutex);
  fs.systemFolder = windowsPath;
}

void SetModuleFileName(std::u16string_view windowsPath) {
  FileSystem& fs = TheFileSystem();
  std::lock_guard lock(fs.mutex);
  fs.moduleFileName = windowsPath;
}

void SetCurrentDirectory(std::u16string_view windowsPath) {
  detail::StoreCurrentDirectory(windowsPath);
}

namespace detail {

uint32_t WindowsErrorOf(int error, const std::string& hostPath) {
  return ErrnoToWindows(error, hostPath);
}

std::u16string FullWindowsPath(std::u16string_view windowsPath) {
  FileSystem& fs = TheFileSystem();
  std::lock_guard lock(fs.mutex);
  return TextOf(Complete(windowsPath, fs.currentDirectory));
}

std::u16string CurrentDirectory() {
  FileSystem& fs = TheFileSystem();
  std::lock_guard lock(fs.mutex);
  return TextOf(fs.currentDirectory);
}

void StoreCurrentDirectory(std::u16string_view path) {
  FileSystem& fs = TheFileSystem();
  std::lock_guard lock(fs.mutex);
  fs.currentDirectory = Complete(path, {});
}

void ResetFiles() {
  FileSystem& fs = TheFileSystem();
  std::lock_guard lock(fs.mutex);
  fs.systemFolder = kDefaultSystemFolder;
  fs.moduleFileName = kDefaultModuleFileName;
  fs.currentDirectory = Complete(kDefaultSystemFolder, {});
  // Cleared before the system folder is made, so that it lands below the root and not in a folder
  // C: was mapped to. The root and the files in it survive a reset.
  fs.drives.clear();
  EnsureSystemFolder(fs);
}
}  // namespace detail

}  // namespace sim

namespace platform {

bool GetSystemFolderPath(char16_t* buffer) {
  if (sim::detail::Injected(sim::Op::kGetSystemFolderPath)) return false;
  FileSystem& fs = TheFileSystem();
  std::lock_guard lock(fs.mutex);
  uint32_t copied;
  // The buffer must have room for kMaxPath characters; a longer path is cut and reported as false.
  return CopyOut(fs.systemFolder, buffer, kMaxPath, &copied);
}

uint32_t GetModuleFileName(char16_t* buffer, uint32_t capacity) {
  if (sim::detail::Injected(sim::Op::kGetModuleFileName)) return 0;
  FileSystem& fs = TheFileSystem();
  std::lock_guard lock(fs.mutex);
  uint32_t copied = 0;
  // The last error is set on success too, because a cut name returns capacity, a nonzero value,
  // and the error code is what marks it as cut.
  SetLastError(CopyOut(fs.moduleFileName, buffer, capacity, &copied) ? kErrorSuccess
                                                                     : kErrorInsufficientBuffer);
  return copied;
}

bool CreateDirectory(const char16_t* path) {
  if (sim::detail::Injected(sim::Op::kCreateDirectory)) return false;
  const std::string host = Host(path);
  if (::mkdir(host.c_str(), 0777) != 0) {
    SetLastError(ErrnoToWindows(errno, host));
    return false;
  }
  return true;
}

bool DeleteFile(const char16_t* path) {
  const std::string host = Host(path);
  if (::unlink(host.c_str()) != 0) {
    SetLastError(ErrnoToWindows(errno, host));
    return false;
  }
  return true;
}

bool GetFileAttributesEx(const char16_t* path, FileAttributeData* data) {
  if (sim::detail::Injected(sim::Op::kGetFileAttributesEx)) return false;
  const std::string host = Host(path);
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) {
    SetLastError(ErrnoToWindows(errno, host));
    return false;
  }
  const bool directory = S_ISDIR(st.st_mode);
  data->attributes = directory ? kFileAttributeDirectory : kFileAttributeArchive;
  data->creationTime = ToFileTime(st.st_ctim);
  data->lastAccessTime = ToFileTime(st.st_atim);
  data->lastWriteTime = ToFileTime(st.st_mtim);
  data->size = directory ? 0 : static_cast<uint64_t>(st.st_size);
  return true;
}

FileHandle CreateFile(const char16_t* path, FileOpenMode mode) {
  if (sim::detail::Injected(sim::Op::kCreateFile)) return kInvalidHandle;
  const std::string host = Host(path);
  struct stat st;
  // Must be asked before the open, since O_CREAT would make the file and hide that it was new.
  const bool existed = ::stat(host.c_str(), &st) == 0;
  // POSIX would open a folder for reading without complaint, so it is refused here by hand.
  if (existed && S_ISDIR(st.st_mode)) {
    SetLastError(kErrorAccessDenied);
    return kInvalidHandle;
  }
  int flags = O_CLOEXEC;
  switch (mode) {
    case FileOpenMode::kRead:
      flags |= O_RDONLY;
      break;
    case FileOpenMode::kAppend:
      flags |= O_WRONLY | O_CREAT | O_APPEND;
      break;
    case FileOpenMode::kTruncate:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      break;
  }
  int fd = ::open(host.c_str(), flags, 0666);
  if (fd < 0) {
    SetLastError(ErrnoToWindows(errno, host));
    return kInvalidHandle;
  }
  if (existed && st.st_size > 0 && mode == FileOpenMode::kTruncate) {
    // ext4 writes an emptied file back whole at the first close after the emptying (its guard
    // for files replaced by truncating them), and the next emptying waits for that; Windows
    // does neither. Closed here while nothing is written yet, the file is used through a
    // second open of the same file.
    const int again = ::open(host.c_str(), flags & ~O_TRUNC, 0666);
    // If the second open fails, the first descriptor is still open and is used instead.
    if (again >= 0) {
      ::close(fd);
      fd = again;
    }
  }
  // OPEN_ALWAYS and CREATE_ALWAYS report an existing file this way on success.
  SetLastError(existed && mode != FileOpenMode::kRead ? kErrorAlreadyExists : kErrorSuccess);
  return sim::detail::Insert<FileHandle>(std::make_shared<SimFile>(fd));
}

bool WriteFile(FileHandle file, const void* data, uint32_t bytes, uint32_t* written) {
  if (written) *written = 0;
  if (sim::detail::Injected(sim::Op::kWriteFile)) return false;
  auto target = sim::detail::FindOrFail<SimFile>(file);
  if (!target) return false;
  const auto* p = static_cast<const char*>(data);
  uint32_t done = 0;
  // write may take fewer bytes than asked: of 10 bytes it takes 4, and the next round offers the
  // other 6 from p + 4. With zero bytes there is no call at all and the result is true.
  while (done < bytes) {
    const ssize_t n = ::write(target->fd(), p + done, bytes - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // EBADF is what a descriptor opened only for reading gives. The path is not known here, so
      // the other codes are translated without one.
      SetLastError(errno == EBADF ? kErrorAccessDenied : ErrnoToWindows(errno, ""));
      // Bytes that went out before the failure are still reported.
      if (written) *written = done;
      return false;
    }
    done += static_cast<uint32_t>(n);
  }
  if (written) *written = done;
  return true;
}

bool ReadFile(FileHandle file, void* buffer, uint32_t bytes, uint32_t* read) {
  if (read) *read = 0;
  if (sim::detail::Injected(sim::Op::kReadFile)) return false;
  auto source = sim::detail::FindOrFail<SimFile>(file);
  if (!source) return false;
  ssize_t n;
  do {
    // Repeated only when a signal interrupts it, not to fill the buffer, so fewer bytes than asked
    // may come back. At the end of the file n is 0 and the call succeeds with *read 0, as on
    // Windows.
    n = ::read(source->fd(), buffer, bytes);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    SetLastError(errno == EBADF ? kErrorAccessDenied : ErrnoToWindows(errno, ""));
    return false;
  }
  if (read) *read = static_cast<uint32_t>(n);
  return true;
}

}  // namespace platform
