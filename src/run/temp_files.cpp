#include "run/temp_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/exit_cleanup.hpp"

namespace kalmosa {

namespace {

// The file in a run's folder of temporary rasters that says whose it is.
constexpr const char* kOwnerFileName = "pid";

// Copies `from` into `out`, which is then closed.
int copy_into(const std::string& from, DosFile& out) {
  DosFile in;
  if (int code = in.open_read(from)) return code;
  std::vector<unsigned char> block(1 << 16);
  for (;;) {
    std::size_t count = 0;
    if (int code = in.read(block.data(), block.size(), count)) return code;
    if (count == 0) break;
    if (int code = out.write(block.data(), count)) return code;
  }
  return out.close();
}

// The pid namespace of this process, so that a process id read from a file is only
// trusted when it was written in the same one (0 where it cannot be told).
unsigned long long pid_namespace() {
  struct stat st {};
  return ::stat("/proc/self/ns/pid", &st) == 0 ? static_cast<unsigned long long>(st.st_ino) : 0;
}

bool process_gone(long pid) {
  if (pid <= 0 || pid == process_id()) return false;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Whether the entry `name` of the open folder `dir` is a regular file or folder of this
// user.
bool owned_by_us(int dir, const char* name, bool folder) {
  struct stat st {};
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (st.st_uid != ::geteuid()) return false;
  return folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
}

// Removes the folders "kalmosa-XXXXXX" in `base` that runs of this user left when they
// were killed: those whose owner file names a process that is gone. A folder without
// that file may be one being made right now, so it stays.
void collect_dead_folders(const std::string& base) {
  DIR* listing = ::opendir(base.c_str());
  if (listing == nullptr) return;
  const int base_fd = ::dirfd(listing);
  const unsigned long long our_namespace = pid_namespace();
  while (dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name.size() != 14 || name.rfind("kalmosa-", 0) != 0) continue;
    if (!owned_by_us(base_fd, name.c_str(), true)) continue;
    const int folder = ::openat(base_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) continue;
    long pid = 0;
    unsigned long long pid_ns = 0;
    const int owner = ::openat(folder, kOwnerFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (owner >= 0) {
      char text[64] = {};
      const ssize_t got = ::read(owner, text, sizeof text - 1);
      ::close(owner);
      if (got <= 0 || std::sscanf(text, "%ld %llu", &pid, &pid_ns) != 2) pid = 0;
    }
    if (pid_ns == our_namespace && process_gone(pid)) {
      if (DIR* inside = ::fdopendir(::dup(folder))) {
        while (dirent* file = ::readdir(inside))
          if (file->d_name[0] != '.') ::unlinkat(::dirfd(inside), file->d_name, 0);
        ::closedir(inside);
      }
      ::unlinkat(base_fd, name.c_str(), AT_REMOVEDIR);
    }
    ::close(folder);
  }
  ::closedir(listing);
}

// The name of an output a staged file of a dead run was to become: ".NAME.PID.XXXXXX"
// gives NAME when the process PID is gone; empty otherwise.
std::string dead_staged_base(const std::string& entry) {
  if (entry.size() < 11 || entry[0] != '.' || entry[entry.size() - 7] != '.') return {};
  const std::size_t pid_end = entry.size() - 7;
  std::size_t pid_start = pid_end;
  while (pid_start > 0 && entry[pid_start - 1] >= '0' && entry[pid_start - 1] <= '9') --pid_start;
  if (pid_start == pid_end || pid_start < 3 || entry[pid_start - 1] != '.') return {};
  if (pid_end - pid_start > 9) return {};
  if (!process_gone(std::stol(entry.substr(pid_start, pid_end - pid_start)))) return {};
  return entry.substr(1, pid_start - 2);
}

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string base_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A fresh name beside `path` for a file put aside during a commit, named as staged
// outputs are, so that a run killed in the middle leaves nothing a later run keeps.
std::string aside_name(const std::string& path) {
  std::string pattern = folder_of(path) + "." + base_of(path) + "." + std::to_string(process_id()) + ".XXXXXX";
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return {};
  ::close(fd);
  return pattern;
}

}  // namespace

std::string TempFiles::folder_pattern() const {
  std::string base = env_.value("TMPDIR");
  if (base.empty()) base = "/tmp";
  if (base.back() != '/') base += '/';
  return base + "kalmosa-XXXXXX";
}

int TempFiles::make_folder() {
  if (!folder_.empty()) return 0;
  SignalsHeld held;
  std::string pattern = folder_pattern();
  collect_dead_folders(pattern.substr(0, pattern.size() - 14));
  if (::mkdtemp(pattern.data()) == nullptr) return dos_code_from_errno(errno, true);
  folder_ = pattern;
  folder_slot_ = remove_on_signal(folder_);
  // Whose folder it is, for the runs after a kill that no handler sees.
  const std::string owner = folder_ + "/" + kOwnerFileName;
  const int fd = ::open(owner.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    owner_slot_ = remove_on_signal(owner);
    const std::string text = std::to_string(process_id()) + " " + std::to_string(pid_namespace()) + "\n";
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!written) ::unlink(owner.c_str());
  }
  return 0;
}

std::string TempFiles::path_of(const std::string& name) const {
  for (const Made& m : made_)
    if (m.name == name) return m.path;
  return (folder_.empty() ? folder_pattern() : folder_) + "/" + name;
}

int TempFiles::create(DosFile& file, const std::string& name) {
  if (int code = make_folder()) {
    file.close();
    return code;
  }
  remove(name);
  std::string path = folder_ + "/" + name;
  // Registered before it exists, so that no signal finds it made and unknown; the folder
  // is the run's own, so the name is no one else's.
  const int slot = remove_on_signal(path);
  int code = file.create_new(path);
  if (code == 0)
    made_.push_back({name, path, slot});
  else
    forget_on_signal(slot);
  return code;
}

bool TempFiles::made(const std::string& name) const {
  for (const Made& m : made_)
    if (m.name == name) return true;
  return false;
}

void TempFiles::remove(const std::string& name) {
  for (auto it = made_.begin(); it != made_.end(); ++it)
    if (it->name == name) {
      ::unlink(it->path.c_str());
      forget_on_signal(it->slot);
      made_.erase(it);
      return;
    }
}

void TempFiles::remove_all() {
  while (!made_.empty()) remove(made_.back().name);
  if (!folder_.empty()) {
    ::unlink((folder_ + "/" + kOwnerFileName).c_str());
    forget_on_signal(owner_slot_);
    owner_slot_ = -1;
    ::rmdir(folder_.c_str());
    forget_on_signal(folder_slot_);
    folder_.clear();
    folder_slot_ = -1;
  }
}

int TempFiles::keep_as(const std::string& name, const std::string& destination) {
  std::string from = path_of(name);
  SignalsHeld held;
  if (::rename(from.c_str(), destination.c_str()) != 0) {
    if (errno != EXDEV) return dos_code_from_errno(errno, true);
    // Across file systems it is copied as every output is written: under a fresh name
    // beside the destination, renamed over it once whole, so that a symbolic link there
    // is replaced rather than followed and a full disk leaves no half copy.
    DosFile out;
    std::string staged;
    if (int code = out.create_staged(destination, staged)) return code;
    const int slot = remove_on_signal(staged);
    int code = copy_into(from, out);
    if (code == 0 && ::rename(staged.c_str(), destination.c_str()) != 0) code = dos_code_from_errno(errno, true);
    if (code != 0) ::unlink(staged.c_str());
    forget_on_signal(slot);
    if (code != 0) return code;
  }
  remove(name);
  return 0;
}

int StagedOutputs::lock(const std::string& lock_path, const std::function<void()>& on_wait) {
  if (lock_fd_ >= 0) return 0;
  bool told = false;
  // The run before lets go by removing the file first: a lock on a file no longer under
  // that name orders nothing, so take the one that is.
  auto still_named = [&lock_path](int fd) {
    struct stat held_file {};
    struct stat named_file {};
    return ::fstat(fd, &held_file) == 0 && ::stat(lock_path.c_str(), &named_file) == 0 &&
           held_file.st_dev == named_file.st_dev && held_file.st_ino == named_file.st_ino;
  };
  // Only a held lock is removed on a signal (a waiting run must not take away the file
  // another one holds), so from creating the file to registering it signals wait: a
  // signal between the two would leave the file behind.
  auto hold = [&](int fd) {
    lock_fd_ = fd;
    lock_path_ = lock_path;
    lock_slot_ = remove_on_signal(lock_path);
    return 0;
  };
  for (;;) {
    int fd = -1;
    {
      SignalsHeld held;
      fd = ::open(lock_path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (fd < 0) return dos_code_from_errno(errno, true);
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        if (still_named(fd)) return hold(fd);
        ::close(fd);
        continue;
      }
      if (errno != EWOULDBLOCK) {
        const int code = dos_code_from_errno(errno, true);
        ::close(fd);
        return code;
      }
    }
    // Another run holds the file and removes it when it lets go; the wait may be ended
    // by a signal like any other moment of the run.
    if (!told && on_wait) on_wait();
    told = true;
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    SignalsHeld held;
    if (still_named(fd)) return hold(fd);
    ::close(fd);
  }
}

void StagedOutputs::unlock() {
  if (lock_fd_ < 0) return;
  ::unlink(lock_path_.c_str());
  forget_on_signal(lock_slot_);
  ::close(lock_fd_);
  lock_fd_ = -1;
  lock_slot_ = -1;
}

StagedOutputs::Listing StagedOutputs::list_folder(const std::string& folder) {
  Listing listing;
  listing.folder = folder;
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) {
    listing.error = errno;
    return listing;
  }
  errno = 0;
  while (dirent* entry = ::readdir(dir)) listing.entries.emplace(entry->d_name, entry->d_type);
  if (errno != 0) {
    listing.error = errno;
    listing.entries.clear();
  }
  ::closedir(dir);
  return listing;
}

const StagedOutputs::Listing& StagedOutputs::first_listing(const std::string& path) {
  const std::string folder = folder_of(path);
  for (const Listing& seen : first_listings_)
    if (seen.folder == folder) return seen;
  first_listings_.push_back(list_folder(folder));
  // The staged files of killed runs of this user, found in the same pass.
  const Listing& listing = first_listings_.back();
  if (listing.error == 0 && !listing.entries.empty()) {
    int dir = -1;
    for (const auto& [name, type] : listing.entries) {
      const std::string base = dead_staged_base(name);
      if (base.empty()) continue;
      if (dir < 0) dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dir >= 0 && owned_by_us(dir, name.c_str(), false)) dead_staged_.push_back({folder + base, folder + name});
    }
    if (dir >= 0) ::close(dir);
  }
  return listing;
}

namespace {

// Whether a listing tells for certain that its folder is not there: creating in it gives
// the code a missing folder gives.
bool folder_missing(int error) { return error == ENOENT || error == ENOTDIR; }

}  // namespace

bool StagedOutputs::may_exist(const std::string& path) {
  const Listing& listing = first_listing(path);
  if (folder_missing(listing.error)) return false;
  if (listing.error != 0) return true;
  return listing.entries.count(base_of(path)) != 0;
}

void StagedOutputs::folder_made(const std::string& path) {
  const std::string folder = folder_of(path);
  for (auto it = first_listings_.begin(); it != first_listings_.end(); ++it)
    if (it->folder == folder) {
      first_listings_.erase(it);
      return;
    }
}

int StagedOutputs::create(DosFile& file, const std::string& final_path) {
  const Listing& listing = first_listing(final_path);
  // Only what a dead run left for this very output: other names are not this run's.
  for (auto it = dead_staged_.begin(); it != dead_staged_.end();)
    if (it->final_path == final_path) {
      ::unlink(it->staged_path.c_str());
      it = dead_staged_.erase(it);
    } else {
      ++it;
    }
  if (folder_missing(listing.error)) {
    file.close();
    return dos_code_from_errno(listing.error, true);
  }
  const bool final_may_exist = listing.error != 0 || listing.entries.count(base_of(final_path)) != 0;
  std::string staged_path;
  int slot = -1;
  for (bool taken = true; taken;) {
    staged_path = DosFile::staged_name(final_path);
    // Registered before the file exists, so that a signal never finds it made and unknown.
    // The name carries this process's id: one in use can only be a dead run's leftover.
    slot = remove_on_signal(staged_path);
    if (int code = file.create_staged_at(final_path, staged_path, final_may_exist, taken)) {
      forget_on_signal(slot);
      if (!taken) return code;
    }
  }
  for (auto it = staged_.begin(); it != staged_.end(); ++it)
    if (it->final_path == final_path) {
      ::unlink(it->staged_path.c_str());
      forget_on_signal(it->slot);
      staged_.erase(it);
      break;
    }
  staged_.push_back({final_path, staged_path, slot});
  return 0;
}

void StagedOutputs::remove_on_commit(const std::string& path) {
  for (const std::string& known : to_remove_)
    if (known == path) return;
  to_remove_.push_back(path);
}

int StagedOutputs::check_before_commit(std::vector<Listing>& listings) {
  auto listing_of = [&listings](const std::string& path) -> Listing& {
    const std::string folder = folder_of(path);
    for (Listing& l : listings)
      if (l.folder == folder) return l;
    listings.push_back(list_folder(folder));
    return listings.back();
  };
  std::vector<std::pair<std::string, int>> writable;
  auto folder_writable = [&writable](const std::string& path) {
    const std::string folder = folder_of(path);
    for (const auto& [known, error] : writable)
      if (known == folder) return error;
    const int error = ::access(folder.empty() ? "." : folder.c_str(), W_OK) == 0 ? 0 : errno;
    writable.emplace_back(folder, error);
    return error;
  };
  struct stat st {};
  for (const Staged& s : staged_) {
    failed_path = s.final_path;
    const Listing& listing = listing_of(s.final_path);
    if (listing.error == 0) {
      // One reading of the folder answers for each of its files; a name whose type the
      // listing does not tell, or a symbolic link, is looked at as before.
      if (listing.entries.count(base_of(s.staged_path)) == 0) return dos_code_from_errno(ENOENT, false);
      const auto final_entry = listing.entries.find(base_of(s.final_path));
      if (final_entry != listing.entries.end()) {
        if (final_entry->second == DT_DIR) return dos_code_from_errno(EISDIR, true);
        if (final_entry->second != DT_REG && ::stat(s.final_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
          return dos_code_from_errno(EISDIR, true);
      }
    } else if (folder_missing(listing.error)) {
      return dos_code_from_errno(listing.error, false);
    } else {
      if (::lstat(s.staged_path.c_str(), &st) != 0) return dos_code_from_errno(errno, false);
      if (::stat(s.final_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return dos_code_from_errno(EISDIR, true);
    }
    if (int error = folder_writable(s.final_path)) return dos_code_from_errno(error, true);
  }
  for (const std::string& path : to_remove_) {
    failed_path = path;
    if (!listed(listing_of(path), path)) continue;  // nothing to remove
    if (int error = folder_writable(path)) return dos_code_from_errno(error, true);
  }
  failed_path.clear();
  return 0;
}

const StagedOutputs::Listing& StagedOutputs::listing_in(const std::vector<Listing>& listings,
                                                        const std::string& path) {
  static const Listing unknown{{}, EINVAL, {}};
  const std::string folder = folder_of(path);
  for (const Listing& l : listings)
    if (l.folder == folder) return l;
  return unknown;  // not read: asked for by name
}

bool StagedOutputs::listed(const Listing& listing, const std::string& path) {
  if (listing.error == 0) return listing.entries.count(base_of(path)) != 0;
  if (folder_missing(listing.error)) return false;
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

void StagedOutputs::undo(std::vector<Aside>& asides, std::vector<std::string>& placed) {
  // Newest first, so that what stood before each name comes back.
  for (auto it = asides.rbegin(); it != asides.rend(); ++it)
    if (it->moved) ::rename(it->aside.c_str(), it->path.c_str());
  for (const std::string& path : placed) {
    bool replaced = false;
    for (const Aside& a : asides)
      if (!a.moved && a.path == path) {
        ::rename(a.aside.c_str(), path.c_str());
        replaced = true;
      }
    if (!replaced) ::unlink(path.c_str());
  }
  asides.clear();
  placed.clear();
}

int StagedOutputs::commit() {
  SignalsHeld held;
  // The folders as they are now, read once each: what stands at each final name decides
  // whether a copy of it is kept for the undo.
  std::vector<Listing> listings;
  if (int code = check_before_commit(listings)) {
    discard();
    return code;
  }
  std::vector<Aside> asides;
  std::vector<std::string> placed;
  auto fail = [&](const std::string& path, int error) {
    failed_path = path;
    const int code = dos_code_from_errno(error, true);
    undo(asides, placed);
    discard();
    return code;
  };
  for (const Staged& s : staged_) {
    // A second name for the file it replaces keeps that file until the commit ends.
    if (listed(listing_in(listings, s.final_path), s.final_path)) {
      std::string aside = aside_name(s.final_path);
      if (aside.empty()) return fail(s.final_path, errno);
      ::unlink(aside.c_str());
      if (::link(s.final_path.c_str(), aside.c_str()) != 0) {
        DosFile copy;
        int code = copy.create_new(aside);
        if (code == 0) code = copy_into(s.final_path, copy);
        if (code != 0) {
          ::unlink(aside.c_str());
          failed_path = s.final_path;
          undo(asides, placed);
          discard();
          return code;
        }
      }
      asides.push_back({s.final_path, aside, false});
    }
    if (::rename(s.staged_path.c_str(), s.final_path.c_str()) != 0) return fail(s.final_path, errno);
    placed.push_back(s.final_path);
  }
  for (const std::string& path : to_remove_) {
    if (!listed(listing_in(listings, path), path)) continue;
    std::string aside = aside_name(path);
    if (aside.empty()) return fail(path, errno);
    if (::rename(path.c_str(), aside.c_str()) != 0) {
      const int error = errno;
      ::unlink(aside.c_str());
      return fail(path, error);
    }
    asides.push_back({path, aside, true});
  }
  for (const Aside& a : asides) ::unlink(a.aside.c_str());
  for (const Staged& s : staged_) forget_on_signal(s.slot);
  staged_.clear();
  to_remove_.clear();
  unlock();
  return 0;
}

void StagedOutputs::discard() {
  for (Staged& s : staged_) {
    ::unlink(s.staged_path.c_str());
    forget_on_signal(s.slot);
  }
  staged_.clear();
  to_remove_.clear();
  unlock();
}

}  // namespace kalmosa
