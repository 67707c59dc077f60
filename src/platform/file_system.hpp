// The file system beyond reading and writing a file (platform/dos_file): names made unique,
// folders, their listings and their entries, renames, links and removals, who owns what a
// run left, and the advisory lock. A failure comes as a FileError, which keeps the system's
// reason: a caller tells apart the reasons it decides on and reports any as a DOS code.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace kalmosa {

class DosFile;

class FileError {
 public:
  FileError() = default;  // no failure
  // The failure of the system call just made.
  static FileError last();

  explicit operator bool() const { return error_ != 0; }
  // The DOS code; `creating` as for dos_code_from_errno.
  int dos_code(bool creating) const;
  // The folder the path names, or one of the folders on its way, is not there.
  bool folder_missing() const;
  // A rename that only a copy can do.
  bool across_file_systems() const;

 private:
  explicit FileError(int error) : error_(error) {}
  int error_ = 0;
};

// Makes a folder for this user only, named `pattern` with its last six characters
// ("XXXXXX") replaced by ones no other entry has; `pattern` receives the name.
FileError make_unique_folder(std::string& pattern);
// The same for an empty file, closed at once: the name is reserved.
FileError make_unique_file(std::string& pattern);
// Creates `path`, which must not exist, for this user only, with `text` in it. False when
// it could not be made or written whole (then it is removed again).
bool create_file_holding(const std::string& path, const std::string& text);
// Copies the regular file `from` into `out`, which is then closed; returns the DOS code
// (access denied for anything else at `from`).
int copy_file_into(const std::string& from, DosFile& out);

FileError remove_file(const std::string& path);
// Removes an empty folder.
FileError remove_folder(const std::string& path);
FileError rename_entry(const std::string& from, const std::string& to);
// A second name `name` for the file `existing`.
FileError link_file(const std::string& existing, const std::string& name);

// Why nothing is at `path`, a symbolic link not followed (no failure when something is).
FileError look_at(const std::string& path);
// Whether `path` is a folder, or a symbolic link to one.
bool is_folder(const std::string& path);
// Why this user may not make and remove entries in `folder` ("" for the current one).
FileError may_write_in(const std::string& folder);
// Why this user may not write the file `path`.
FileError may_write_file(const std::string& path);
// Up to `limit` bytes from the start of `path` when it is a regular file; "" otherwise or
// when it cannot be read. Never waits, as opening a FIFO would.
std::string read_regular_file_start(const std::string& path, std::size_t limit);

// What an entry of a folder is, as its listing tells; `unknown` where the file system does
// not say.
enum class EntryKind : unsigned char { unknown, regular, folder, other };

// The entries of a folder with their kinds, read in one pass; when it could not be read,
// `error` says why and nothing is known of its entries.
struct FolderListing {
  std::string folder;  // as given: "" for the current folder
  FileError error;
  std::unordered_map<std::string, EntryKind> entries;
};
FolderListing list_folder(const std::string& folder);

// A folder held open, its entries reached by their names in it: each is looked at, read or
// removed where it is, and a symbolic link put in place of one is never followed.
class OpenFolder {
 public:
  OpenFolder() = default;
  ~OpenFolder();
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;

  // Opens `path` ("" for the current folder).
  bool open(const std::string& path);
  // Opens `path` and lists the names of its entries, "." and ".." included, into `names`.
  bool open_and_list(const std::string& path, std::vector<std::string>& names);
  // Opens the folder `name` of `parent`; a symbolic link there is not followed.
  bool open_in(const OpenFolder& parent, const std::string& name);
  bool is_open() const { return fd_ >= 0; }

  // The names of its entries, "." and ".." included.
  std::vector<std::string> entry_names() const;
  // Whether the entry `name` is a folder (`folder`) or a regular file of this user.
  bool owned_by_us(const std::string& name, bool folder) const;
  // Up to `limit` bytes of the file `name`, read at once; "" when it cannot be read.
  std::string read_file(const std::string& name, std::size_t limit) const;
  void remove_file(const std::string& name) const;
  void remove_folder(const std::string& name) const;

 private:
  void close();

  int fd_ = -1;
  void* listing_ = nullptr;  // the system's listing stream when opened to list (it owns fd_)
};

// Where a file or folder lies: one reached by two names has one identity. Ordered, so that
// every run takes the locks of several folders in the same order.
struct FileIdentity {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  auto operator<=>(const FileIdentity&) const = default;
};
// The identity of the folder `folder` ("" for the current one); a failure when it is none.
FileError identify_folder(const std::string& folder, FileIdentity& identity);

// What stands at the name of a lock file when it is no regular file of this user.
enum class LockObstacle : unsigned char {
  none,
  symbolic_link,  // dangling or not
  folder,
  fifo,
  socket,
  device,
  special,       // any other kind of file
  foreign,       // a regular file of another user
  foreign_held,  // the same, locked by a run of that user now
  unopenable,    // a regular file of this user that cannot be opened
};

// A file held open for the advisory lock on it, the lock going with the file.
class LockFile {
 public:
  LockFile() = default;
  ~LockFile() { close(); }
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  LockFile(LockFile&& other) noexcept;
  LockFile& operator=(LockFile&& other) noexcept;

  // Opens `path`, made when it is missing (for everyone to read). The open never blocks
  // and never follows a symbolic link, and only a regular file of this user is kept open:
  // for anything else at the name `obstacle` tells what it is, and it is left as it is.
  // A failure with `obstacle` none had nothing at the name: no file can be made there.
  FileError open(const std::string& path, LockObstacle& obstacle);
  // Takes the lock unless another process holds it, which makes `busy` true.
  FileError try_lock(bool& busy);
  // Waits for the lock, through interruptions by signals that do not end the program.
  FileError wait_for_lock();
  // Whether the file held is still the one named `path` (a symbolic link put in its place
  // is not).
  bool still_named(const std::string& path) const;
  void close();
  bool is_open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  FileIdentity file_;  // device and inode of the file held
};

// The owner of what a run left behind: its process is gone, so that its leftovers may
// go (never this process, nor an id below 1).
bool process_gone(long pid);
// The pid namespace of this process, so that a process id read from a file is only
// trusted when it was written in the same one (0 where it cannot be told).
unsigned long long pid_namespace();

}  // namespace kalmosa
