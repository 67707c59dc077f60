#include "run/temp_files.hpp"

#include <cstdio>

#include "platform/exit_cleanup.hpp"
#include "platform/file_system.hpp"

namespace kalmosa {

namespace {

// The file in a run's folder of temporary rasters that says whose it is.
constexpr const char* kOwnerFileName = "pid";
// The run's folder: kFolderPrefix and six characters that make it unique.
constexpr const char* kFolderPrefix = "kalmosa-";
constexpr std::size_t kFolderNameLength = 14;

// Removes the folders of runs of this user in `base` that were killed: those whose owner
// file names a process that is gone. A folder without that file may be one being made
// right now, so it stays.
void collect_dead_folders(const std::string& base) {
  OpenFolder listing;
  std::vector<std::string> names;
  if (!listing.open_and_list(base, names)) return;
  const unsigned long long our_namespace = pid_namespace();
  for (const std::string& name : names) {
    if (name.size() != kFolderNameLength || name.rfind(kFolderPrefix, 0) != 0) continue;
    if (!listing.owned_by_us(name, true)) continue;
    OpenFolder folder;
    if (!folder.open_in(listing, name)) continue;
    long pid = 0;
    unsigned long long pid_ns = 0;
    const std::string owner = folder.read_file(kOwnerFileName, 63);
    if (owner.empty() || std::sscanf(owner.c_str(), "%ld %llu", &pid, &pid_ns) != 2) pid = 0;
    if (pid_ns == our_namespace && process_gone(pid)) {
      for (const std::string& file : folder.entry_names())
        if (file[0] != '.') folder.remove_file(file);
      listing.remove_folder(name);
    }
  }
}

}  // namespace

std::string TempFiles::folder_pattern() const {
  std::string base = env_.value("TMPDIR");
  if (base.empty()) base = "/tmp";
  if (base.back() != '/') base += '/';
  return base + kFolderPrefix + "XXXXXX";
}

int TempFiles::make_folder() {
  if (!folder_.empty()) return 0;
  SignalsHeld held;
  std::string pattern = folder_pattern();
  collect_dead_folders(pattern.substr(0, pattern.size() - kFolderNameLength));
  if (FileError error = make_unique_folder(pattern)) return error.dos_code(true);
  folder_ = pattern;
  folder_slot_ = remove_on_signal(folder_);
  // Whose folder it is, for the runs after a kill that no handler sees.
  const std::string owner = folder_ + "/" + kOwnerFileName;
  if (create_file_holding(owner, std::to_string(process_id()) + " " + std::to_string(pid_namespace()) + "\n"))
    owner_slot_ = remove_on_signal(owner);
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
      remove_file(it->path);
      forget_on_signal(it->slot);
      made_.erase(it);
      return;
    }
}

void TempFiles::remove_all() {
  while (!made_.empty()) remove(made_.back().name);
  if (!folder_.empty()) {
    remove_file(folder_ + "/" + kOwnerFileName);
    forget_on_signal(owner_slot_);
    owner_slot_ = -1;
    remove_folder(folder_);
    forget_on_signal(folder_slot_);
    folder_.clear();
    folder_slot_ = -1;
  }
}

int TempFiles::keep_as(const std::string& name, const std::string& destination) {
  std::string from = path_of(name);
  SignalsHeld held;
  if (FileError error = rename_entry(from, destination)) {
    if (!error.across_file_systems()) return error.dos_code(true);
    // Across file systems it is copied as every output is written: under a fresh name
    // beside the destination, renamed over it once whole, so that a symbolic link there
    // is replaced rather than followed and a full disk leaves no half copy.
    DosFile out;
    std::string staged;
    if (int code = out.create_staged(destination, staged)) return code;
    const int slot = remove_on_signal(staged);
    int code = copy_file_into(from, out);
    if (code == 0) code = rename_entry(staged, destination).dos_code(true);
    if (code != 0) remove_file(staged);
    forget_on_signal(slot);
    if (code != 0) return code;
  }
  remove(name);
  return 0;
}

}  // namespace kalmosa
