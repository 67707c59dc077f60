#include "run/staged_outputs.hpp"

#include <algorithm>
#include <utility>

#include "platform/exit_cleanup.hpp"
#include "platform/folders.hpp"

namespace kalmosa {

namespace {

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

// A fresh name beside `path` for a file put aside during a commit, named as staged
// outputs are, so that a run killed in the middle leaves nothing a later run keeps.
FileError aside_name(const std::string& path, std::string& aside) {
  aside = folder_of(path) + "." + base_of(path) + "." + std::to_string(process_id()) + ".XXXXXX";
  return make_unique_file(aside);
}

}  // namespace

StagedOutputs::LockRefusal StagedOutputs::lock(const std::vector<std::string>& folders, const std::string& name,
                                               const std::function<void()>& on_wait) {
  LockRefusal refusal;
  if (!locks_.empty()) return refusal;
  struct Place {
    FileIdentity identity;
    std::string path;
  };
  std::vector<Place> places;
  for (const std::string& folder : folders) {
    FileIdentity identity;
    // Nothing of the run can go there: what stands at the lock's name is not its concern.
    if (identify_folder(folder, identity) || may_write_in(folder)) continue;
    bool known = false;
    for (const Place& place : places) known = known || place.identity == identity;
    if (!known) places.push_back({identity, folder + name});
  }
  std::sort(places.begin(), places.end(), [](const Place& a, const Place& b) { return a.identity < b.identity; });
  bool told = false;
  for (const Place& place : places)
    if (!lock_one(place.path, on_wait, told, refusal)) {
      unlock();
      return refusal;
    }
  return refusal;
}

bool StagedOutputs::lock_one(const std::string& path, const std::function<void()>& on_wait, bool& told,
                             LockRefusal& refusal) {
  // Only a held lock is removed on a signal (a waiting run must not take away the file
  // another one holds), so from creating the file to registering it signals wait: a
  // signal between the two would leave the file behind. Nothing in between blocks.
  auto hold = [&](LockFile& file) {
    locks_.push_back({std::move(file), path, remove_on_signal(path)});
    return true;
  };
  auto refuse = [&](LockObstacle obstacle, const FileError& error) {
    refusal = {path, obstacle, error.dos_code(true)};
    return false;
  };
  for (;;) {
    LockFile file;
    {
      SignalsHeld held;
      LockObstacle obstacle = LockObstacle::none;
      const FileError error = file.open(path, obstacle);
      if (obstacle != LockObstacle::none) return refuse(obstacle, error);
      // No file can be made in the folder, so no output either: they meet their own refusals.
      if (error) return true;
      bool busy = false;
      if (FileError failed = file.try_lock(busy)) return refuse(LockObstacle::none, failed);
      if (!busy) {
        // The run before lets go by removing the file first: a lock on a file no longer
        // under that name orders nothing, so take the one that is.
        if (file.still_named(path)) return hold(file);
        continue;
      }
    }
    // Another run holds the file and removes it when it lets go. The wait holds no signal
    // back: one may end the run here like at any other moment, and the locks already
    // taken go with it.
    if (!told && on_wait) on_wait();
    told = true;
    if (FileError failed = file.wait_for_lock()) return refuse(LockObstacle::none, failed);
    SignalsHeld held;
    if (file.still_named(path)) return hold(file);
  }
}

void StagedOutputs::unlock() {
  for (auto it = locks_.rbegin(); it != locks_.rend(); ++it) {
    remove_file(it->path);
    forget_on_signal(it->slot);
    it->file.close();
  }
  locks_.clear();
}

const FolderListing& StagedOutputs::first_listing(const std::string& path) {
  const std::string folder = folder_of(path);
  for (const FolderListing& seen : first_listings_)
    if (seen.folder == folder) return seen;
  first_listings_.push_back(list_folder(folder));
  // The staged files of killed runs of this user, found in the same pass.
  const FolderListing& listing = first_listings_.back();
  if (!listing.error && !listing.entries.empty()) {
    OpenFolder dir;
    for (const auto& [name, kind] : listing.entries) {
      const std::string base = dead_staged_base(name);
      if (base.empty()) continue;
      if (!dir.is_open()) dir.open(folder);
      if (dir.is_open() && dir.owned_by_us(name, false)) dead_staged_.push_back({folder + base, folder + name});
    }
  }
  return listing;
}

bool StagedOutputs::may_exist(const std::string& path) {
  const FolderListing& listing = first_listing(path);
  if (listing.error.folder_missing()) return false;
  if (listing.error) return true;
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

void StagedOutputs::folder_made_for_outputs(const std::string& path) {
  folder_made(path);
  made_folders_.push_back(folder_of(path));
}

int StagedOutputs::create(DosFile& file, const std::string& final_path) {
  const FolderListing& listing = first_listing(final_path);
  // Only what a dead run left for this very output: other names are not this run's.
  for (auto it = dead_staged_.begin(); it != dead_staged_.end();)
    if (it->final_path == final_path) {
      remove_file(it->staged_path);
      it = dead_staged_.erase(it);
    } else {
      ++it;
    }
  if (listing.error.folder_missing()) {
    file.close();
    return listing.error.dos_code(true);
  }
  const bool final_may_exist = listing.error || listing.entries.count(base_of(final_path)) != 0;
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
      remove_file(it->staged_path);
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

int StagedOutputs::check_before_commit(std::vector<FolderListing>& listings) {
  auto listing_of = [&listings](const std::string& path) -> FolderListing& {
    const std::string folder = folder_of(path);
    for (FolderListing& l : listings)
      if (l.folder == folder) return l;
    listings.push_back(list_folder(folder));
    return listings.back();
  };
  std::vector<std::pair<std::string, FileError>> writable;
  auto folder_writable = [&writable](const std::string& path) {
    const std::string folder = folder_of(path);
    for (const auto& [known, error] : writable)
      if (known == folder) return error;
    const FileError error = may_write_in(folder);
    writable.emplace_back(folder, error);
    return error;
  };
  // A folder where an output goes is refused as creating the output there would be.
  for (const Staged& s : staged_) {
    failed_path = s.final_path;
    const FolderListing& listing = listing_of(s.final_path);
    if (!listing.error) {
      // One reading of the folder answers for each of its files; a name whose kind the
      // listing does not tell, or a symbolic link, is looked at as before.
      if (listing.entries.count(base_of(s.staged_path)) == 0) return kCodeFileNotFound;
      const auto final_entry = listing.entries.find(base_of(s.final_path));
      if (final_entry != listing.entries.end()) {
        if (final_entry->second == EntryKind::folder) return kCodeAccessDenied;
        if (final_entry->second != EntryKind::regular && is_folder(s.final_path)) return kCodeAccessDenied;
      }
    } else if (listing.error.folder_missing()) {
      return listing.error.dos_code(false);
    } else {
      if (FileError error = look_at(s.staged_path)) return error.dos_code(false);
      if (is_folder(s.final_path)) return kCodeAccessDenied;
    }
    if (FileError error = folder_writable(s.final_path)) return error.dos_code(true);
  }
  for (const std::string& path : to_remove_) {
    failed_path = path;
    if (!listed(&listing_of(path), path)) continue;  // nothing to remove
    if (FileError error = folder_writable(path)) return error.dos_code(true);
  }
  failed_path.clear();
  return 0;
}

const FolderListing* StagedOutputs::listing_in(const std::vector<FolderListing>& listings, const std::string& path) {
  const std::string folder = folder_of(path);
  for (const FolderListing& l : listings)
    if (l.folder == folder) return &l;
  return nullptr;  // not read: asked for by name
}

bool StagedOutputs::listed(const FolderListing* listing, const std::string& path) {
  if (listing != nullptr && !listing->error) return listing->entries.count(base_of(path)) != 0;
  if (listing != nullptr && listing->error.folder_missing()) return false;
  return !look_at(path);
}

void StagedOutputs::undo(std::vector<Aside>& asides, std::vector<std::string>& placed) {
  // Newest first, so that what stood before each name comes back.
  for (auto it = asides.rbegin(); it != asides.rend(); ++it)
    if (it->moved) rename_entry(it->aside, it->path);
  for (const std::string& path : placed) {
    bool replaced = false;
    for (const Aside& a : asides)
      if (!a.moved && a.path == path) {
        rename_entry(a.aside, path);
        replaced = true;
      }
    if (!replaced) remove_file(path);
  }
  asides.clear();
  placed.clear();
}

int StagedOutputs::commit() {
  SignalsHeld held;
  // The folders as they are now, read once each: what stands at each final name decides
  // whether a copy of it is kept for the undo.
  std::vector<FolderListing> listings;
  if (int code = check_before_commit(listings)) {
    discard();
    return code;
  }
  std::vector<Aside> asides;
  std::vector<std::string> placed;
  auto fail = [&](const std::string& path, const FileError& error) {
    failed_path = path;
    const int code = error.dos_code(true);
    undo(asides, placed);
    discard();
    return code;
  };
  for (const Staged& s : staged_) {
    // A second name for the file it replaces keeps that file until the commit ends.
    if (listed(listing_in(listings, s.final_path), s.final_path)) {
      std::string aside;
      if (FileError error = aside_name(s.final_path, aside)) return fail(s.final_path, error);
      remove_file(aside);
      if (link_file(s.final_path, aside)) {
        DosFile copy;
        int code = copy.create_new(aside);
        if (code == 0) code = copy_file_into(s.final_path, copy);
        if (code != 0) {
          remove_file(aside);
          failed_path = s.final_path;
          undo(asides, placed);
          discard();
          return code;
        }
      }
      asides.push_back({s.final_path, aside, false});
    }
    if (FileError error = rename_entry(s.staged_path, s.final_path)) return fail(s.final_path, error);
    placed.push_back(s.final_path);
  }
  for (const std::string& path : to_remove_) {
    if (!listed(listing_in(listings, path), path)) continue;
    std::string aside;
    if (FileError error = aside_name(path, aside)) return fail(path, error);
    if (FileError error = rename_entry(path, aside)) {
      remove_file(aside);
      return fail(path, error);
    }
    asides.push_back({path, aside, true});
  }
  for (const Aside& a : asides) remove_file(a.aside);
  for (const Staged& s : staged_) forget_on_signal(s.slot);
  staged_.clear();
  to_remove_.clear();
  made_folders_.clear();
  unlock();
  return 0;
}

void StagedOutputs::discard() {
  for (Staged& s : staged_) {
    remove_file(s.staged_path);
    forget_on_signal(s.slot);
  }
  staged_.clear();
  to_remove_.clear();
  unlock();
  for (const std::string& folder : made_folders_) remove_folder(folder);
  made_folders_.clear();
}

}  // namespace kalmosa
