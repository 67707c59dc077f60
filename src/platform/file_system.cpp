// POSIX implementation of the file-system services.
#include "platform/file_system.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "platform/dos_file.hpp"

namespace kalmosa {

namespace {

// Wraps POSIX folder, file and lock calls so that a failure is carried as a FileError holding
// errno, while an empty FileError means success. Path functions work on a name afresh at each
// call; OpenFolder instead keeps a descriptor and reaches its entries relative to it, so a folder
// renamed meanwhile is still the same one. LockFile is used in order: open, then try_lock or
// wait_for_lock, then still_named to see that the locked file is the one at the path. Copying goes
// through DosFile and reports DOS codes.
FileError unless_zero(int result) { return result == 0 ? FileError() : FileError::last(); }

// An empty folder name stands for the current folder, which the system calls accept as "." but not
// as "".
const char* folder_name(const std::string& folder) { return folder.empty() ? "." : folder.c_str(); }

// Some file systems do not fill in the type, hence `unknown`. A symbolic link comes out as
// `other`, since the type describes the link and not its target.
EntryKind kind_of(unsigned char type) {
  switch (type) {
    case DT_UNKNOWN:
      return EntryKind::unknown;
    case DT_REG:
      return EntryKind::regular;
    case DT_DIR:
      return EntryKind::folder;
    default:
      return EntryKind::other;
  }
}

}  // namespace

// Must be called before anything else can change errno, including a close done as clean-up.
FileError FileError::last() { return FileError(errno); }

int FileError::dos_code(bool creating) const { return dos_code_from_errno(error_, creating); }

// ENOTDIR arises when a part of the path exists but is a file, so the folder asked for is not
// there either.
bool FileError::folder_missing() const { return error_ == ENOENT || error_ == ENOTDIR; }

// rename and link cannot cross from one mounted file system to another; a caller can tell this
// case apart and copy instead.
bool FileError::across_file_systems() const { return error_ == EXDEV; }

// `pattern` must end in "XXXXXX"; mkdtemp overwrites those six characters in place, so on success
// the string is the name of the new folder.
FileError make_unique_folder(std::string& pattern) {
  return ::mkdtemp(pattern.data()) != nullptr ? FileError() : FileError::last();
}

// The pattern follows the rule of make_unique_folder. The empty file is left in place, which keeps
// the name reserved after the descriptor is closed.
FileError make_unique_file(std::string& pattern) {
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return FileError::last();
  ::close(fd);
  return {};
}

// False also when the path already exists; that file is left untouched, because the unlink below
// is reached only for a file created here.
bool create_file_holding(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // A short write counts as a failure, so that no file with half the text stays behind.
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  if (!written) ::unlink(path.c_str());
  return written;
}

// On success `out` is closed; on a failure it stays open, and the caller has to close it and
// remove the partial copy.
int copy_file_into(const std::string& from, DosFile& out) {
  DosFile in;
  if (int code = in.open_read(from, true)) return code;
  // 65536 bytes equals kBlockBytes, so each read goes directly into this block without passing
  // through the read-ahead.
  std::vector<unsigned char> block(1 << 16);
  for (;;) {
    std::size_t count = 0;
    if (int code = in.read(block.data(), block.size(), count)) return code;
    if (count == 0) break;
    if (int code = out.write(block.data(), count)) return code;
  }
  // The result of the close is part of the copy's result, since a full disk may show only here.
  return out.close();
}

FileError remove_file(const std::string& path) { return unless_zero(::unlink(path.c_str())); }

FileError remove_folder(const std::string& path) { return unless_zero(::rmdir(path.c_str())); }

FileError rename_entry(const std::string& from, const std::string& to) {
  return unless_zero(::rename(from.c_str(), to.c_str()));
}

FileError link_file(const std::string& existing, const std::string& name) {
  return unless_zero(::link(existing.c_str(), name.c_str()));
}

// lstat does not follow links, so a link whose target is gone still counts as present.
FileError look_at(const std::string& path) {
  struct stat st {};
  return unless_zero(::lstat(path.c_str(), &st));
}

// Follows links, unlike look_at: a link to a folder is a folder here. Any failure of stat gives
// false.
bool is_folder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

FileError may_write_in(const std::string& folder) { return unless_zero(::access(folder_name(folder), W_OK)); }

FileError may_write_file(const std::string& path) { return unless_zero(::access(path.c_str(), W_OK)); }

std::string read_regular_file_start(const std::string& path, std::size_t limit) {
  DosFile in;
  // An unreadable file, a folder or a FIFO gives the same empty text as an empty file.
  if (in.open_read(path, true) != 0) return {};
  std::string text(limit, '\0');
  std::size_t got = 0;
  in.read(text.data(), limit, got);  // what came before a failed read is kept
  text.resize(got);
  return text;
}

// The entries include "." and "..", as readdir delivers them.
FolderListing list_folder(const std::string& folder) {
  FolderListing listing;
  listing.folder = folder;
  DIR* dir = ::opendir(folder_name(folder));
  if (dir == nullptr) {
    listing.error = FileError::last();
    return listing;
  }
  // readdir returns null both at the end and on failure; only an errno that was cleared beforehand
  // tells them apart.
  errno = 0;
  while (dirent* entry = ::readdir(dir)) listing.entries.emplace(entry->d_name, kind_of(entry->d_type));
  if (errno != 0) {
    listing.error = FileError::last();
    // A partial listing is dropped, so that a name missing from the entries is never mistaken for
    // a missing file.
    listing.entries.clear();
  }
  ::closedir(dir);
  return listing;
}

OpenFolder::~OpenFolder() { close(); }

// When listing_ is set, the stream owns fd_ and closedir closes both; closing fd_ as well would
// close it twice.
void OpenFolder::close() {
  if (listing_ != nullptr)
    ::closedir(static_cast<DIR*>(listing_));
  else if (fd_ >= 0)
    ::close(fd_);
  listing_ = nullptr;
  fd_ = -1;
}

bool OpenFolder::open(const std::string& path) {
  close();
  fd_ = ::open(folder_name(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd_ >= 0;
}

// Names are appended to what the vector holds. The stream stays open because fd_ belongs to it and
// serves the later calls on entries.
bool OpenFolder::open_and_list(const std::string& path, std::vector<std::string>& names) {
  close();
  DIR* dir = ::opendir(folder_name(path));
  if (dir == nullptr) return false;
  listing_ = dir;
  fd_ = ::dirfd(dir);
  while (dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
  return true;
}

// O_NOFOLLOW refuses a link at the name, so the walk stays inside `parent`. `parent` must be
// another object, since close() runs before its descriptor is used.
bool OpenFolder::open_in(const OpenFolder& parent, const std::string& name) {
  close();
  fd_ = ::openat(parent.fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  return fd_ >= 0;
}

std::vector<std::string> OpenFolder::entry_names() const {
  std::vector<std::string> names;
  // closedir closes the descriptor it was given, so the stream gets a duplicate and fd_ stays
  // usable.
  const int fd = ::dup(fd_);
  if (fd < 0) return names;
  DIR* dir = ::fdopendir(fd);
  // fdopendir takes over the descriptor only when it succeeds; after a failure it has to be closed
  // here.
  if (dir == nullptr) {
    ::close(fd);
    return names;
  }
  while (dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
  ::closedir(dir);
  return names;
}

// The entry itself is examined, so a link is neither kind and gives false, whoever owns its
// target.
bool OpenFolder::owned_by_us(const std::string& name, bool folder) const {
  struct stat st {};
  if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (st.st_uid != ::geteuid()) return false;
  return folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
}

// Makes a single read of at most `limit` bytes; a failure and an empty file both give the empty
// text.
std::string OpenFolder::read_file(const std::string& name, std::size_t limit) const {
  const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text(limit, '\0');
  const ssize_t got = ::read(fd, text.data(), limit);
  ::close(fd);
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return text;
}

// Without AT_REMOVEDIR a folder is refused. Failures are ignored here and in remove_folder, which
// takes away empty folders alone.
void OpenFolder::remove_file(const std::string& name) const { ::unlinkat(fd_, name.c_str(), 0); }

void OpenFolder::remove_folder(const std::string& name) const { ::unlinkat(fd_, name.c_str(), AT_REMOVEDIR); }

// Device and inode together name the folder, so two spellings of one path compare equal.
// `identity` is written only on success.
FileError identify_folder(const std::string& folder, FileIdentity& identity) {
  struct stat st {};
  if (::stat(folder_name(folder), &st) != 0) return FileError::last();
  if (!S_ISDIR(st.st_mode)) {
    // stat succeeded and left no error, so one is set by hand; folder_missing() then answers true
    // for a file at this path.
    errno = ENOTDIR;
    return FileError::last();
  }
  identity = {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
  return {};
}

namespace {

// The kind is judged before the owner: another user's folder is `folder`, and `foreign` is left
// for regular files.
LockObstacle obstacle_of(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return LockObstacle::symbolic_link;
  if (S_ISDIR(st.st_mode)) return LockObstacle::folder;
  if (S_ISFIFO(st.st_mode)) return LockObstacle::fifo;
  if (S_ISSOCK(st.st_mode)) return LockObstacle::socket;
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return LockObstacle::device;
  if (!S_ISREG(st.st_mode)) return LockObstacle::special;
  static const uid_t us = ::geteuid();  // asked once for all the locks of a run
  if (st.st_uid != us) return LockObstacle::foreign;
  return LockObstacle::none;
}

}  // namespace

// Three outcomes: no error and no obstacle means open; an obstacle without an error means
// something opened but unfit, and closed again; an error means the open or the fstat failed. With
// an error, `obstacle` stays `none` if nothing can be seen at the path, as with a missing folder.
FileError LockFile::open(const std::string& path, LockObstacle& obstacle) {
  close();
  obstacle = LockObstacle::none;
  // Without O_NONBLOCK a FIFO at the name would hold the open until someone writes to it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  struct stat st {};
  if (fd < 0) {
    const FileError error = FileError::last();
    // What refused the open: a link, a socket, a folder, a file that may not be read.
    if (::lstat(path.c_str(), &st) == 0) {
      obstacle = obstacle_of(st);
      // A regular file of our own can still refuse the open through its permissions.
      if (obstacle == LockObstacle::none) obstacle = LockObstacle::unopenable;
    }
    return error;
  }
  // Told by the file opened, so that nothing put at the name meanwhile is taken for it.
  if (::fstat(fd, &st) != 0) {
    const FileError error = FileError::last();
    ::close(fd);
    obstacle = LockObstacle::unopenable;
    return error;
  }
  obstacle = obstacle_of(st);
  // Told apart, since removing a lock that another user's run holds breaks that run's.
  if (obstacle == LockObstacle::foreign && ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK)
    obstacle = LockObstacle::foreign_held;
  // If the test above obtained a shared lock, closing the descriptor gives it back.
  if (obstacle != LockObstacle::none) {
    ::close(fd);
    return {};
  }
  fd_ = fd;
  file_ = {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
  return {};
}

// `busy` comes with an empty FileError, so the caller must check both before taking the lock as
// held.
FileError LockFile::try_lock(bool& busy) {
  busy = false;
  if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return {};
  busy = errno == EWOULDBLOCK;
  return busy ? FileError() : FileError::last();
}

FileError LockFile::wait_for_lock() {
  // A signal handler may interrupt the wait, which is then simply resumed.
  while (::flock(fd_, LOCK_EX) != 0)
    if (errno != EINTR) return FileError::last();
  return {};
}

// Another run may remove or replace the file between open and lock, and a lock on a file no longer
// at the path keeps nobody out. While fd_ is open its inode cannot be reused, so equal numbers
// mean the same file.
bool LockFile::still_named(const std::string& path) const {
  struct stat named_file {};
  return ::lstat(path.c_str(), &named_file) == 0 && file_.device == static_cast<unsigned long long>(named_file.st_dev) &&
         file_.inode == static_cast<unsigned long long>(named_file.st_ino);
}

LockFile::LockFile(LockFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), file_(other.file_) {}

LockFile& LockFile::operator=(LockFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    file_ = other.file_;
  }
  return *this;
}

// Releases the lock too, as flock ties it to the open file; no separate unlock is made.
void LockFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool process_gone(long pid) {
  // kill takes 0 and negative numbers as process groups, so they are never passed on.
  if (pid <= 0 || pid == process_id()) return false;
  // Signal 0 delivers nothing and only tests for existence. EPERM means the process lives under
  // another user, so ESRCH alone counts as gone.
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

unsigned long long pid_namespace() {
  // A process never leaves its pid namespace (unshare moves only its children): asked once.
  static const unsigned long long id = [] {
    struct stat st {};
    // The inode number identifies the namespace; 0 means it could not be determined, as where
    // /proc is not mounted.
    return ::stat("/proc/self/ns/pid", &st) == 0 ? static_cast<unsigned long long>(st.st_ino) : 0ull;
  }();
  return id;
}

}  // namespace kalmosa
