// The outputs of a run (TFM, PK, PXL, macro file). They are written under fresh unique
// names in their final folders and renamed into place only when the whole run has
// succeeded, all or nothing; otherwise they are removed, so a failed run leaves the files
// of an earlier one untouched. Runs of the same outputs commit one at a time, under an
// advisory lock in every folder they write into.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/dos_file.hpp"
#include "platform/file_system.hpp"

namespace kalmosa {

class StagedOutputs {
 public:
  StagedOutputs() = default;
  ~StagedOutputs() { discard(); }
  StagedOutputs(const StagedOutputs&) = delete;
  StagedOutputs& operator=(const StagedOutputs&) = delete;

  // Why a lock was not taken: what stands at its name instead of a lock file of this user.
  struct LockRefusal {
    std::string path;  // empty: every lock is held
    LockObstacle obstacle = LockObstacle::none;
    int code = 0;  // the DOS code when the obstacle could not be opened or locked
    explicit operator bool() const { return !path.empty(); }
  };
  // Orders the runs that write the same outputs: an advisory lock on the file `name` in
  // each of `folders` ("" the current one, else ending in "/"), held until the commit or
  // the discard. A folder reached by two names is locked once, and the folders are locked
  // in the order of their identities, the same for every run, so that no two runs wait for
  // each other. A folder that is not there, or where this user may not make a file, holds
  // no output either and is left out, whatever stands at the lock's name there. When
  // another run holds a lock, `on_wait` is called once and the run waits, as long as it
  // takes or until a signal ends it. Anything but a regular file of this user at a lock's
  // name refuses the lock and lets go of those taken.
  LockRefusal lock(const std::vector<std::string>& folders, const std::string& name,
                   const std::function<void()>& on_wait);
  bool locked() const { return !locks_.empty(); }

  // Creates the output that becomes `final_path` on commit; the code is the one creating
  // `final_path` itself would give. Writing to the same final path again replaces it.
  int create(DosFile& file, const std::string& final_path);
  // False only when `path` was not there when the run first looked at its folder (once
  // per folder and run), so that looking at it again can be left out.
  bool may_exist(const std::string& path);
  // The folder of `path` was made during the run: what the run saw of it before is void.
  void folder_made(const std::string& path);
  // The same for a folder made only to hold outputs, which goes again (when empty) unless
  // the commit succeeds.
  void folder_made_for_outputs(const std::string& path);
  // `path` goes when the commit succeeds (an older file that would be found first), and
  // comes back when the commit is undone.
  void remove_on_commit(const std::string& path);
  // Puts every output in place and removes what is to go, all or nothing: it first checks
  // that every staged file is there and every folder writable, and undoes the renames done
  // when a later one fails. Returns 0 or the DOS code of the failure, failed_path naming it.
  int commit();
  // Removes every output not yet put in place and lets the lock go.
  void discard();

  bool empty() const { return staged_.empty(); }
  std::string failed_path;

 private:
  struct Staged {
    std::string final_path;
    std::string staged_path;
    int slot;
  };
  // A file put aside during the commit: what stood at `path` before, now at `aside`.
  struct Aside {
    std::string path;
    std::string aside;
    bool moved;  // renamed away (a removal); otherwise a second link to a replaced file
  };
  struct Dead {
    std::string final_path;
    std::string staged_path;
  };
  // The listing of the folder of `path` as the run first saw it.
  const FolderListing& first_listing(const std::string& path);
  int check_before_commit(std::vector<FolderListing>& listings);
  // Whether `path` is there, as `listing` (of its folder) tells or, where it could not be
  // read or was not read (null), as the file itself tells.
  static bool listed(const FolderListing* listing, const std::string& path);
  static const FolderListing* listing_in(const std::vector<FolderListing>& listings, const std::string& path);
  void undo(std::vector<Aside>& asides, std::vector<std::string>& placed);
  // Takes the lock of the file `path`; a refusal is filled in, a folder left out is no
  // failure.
  bool lock_one(const std::string& path, const std::function<void()>& on_wait, bool& told, LockRefusal& refusal);
  void unlock();

  std::vector<Staged> staged_;
  std::vector<std::string> to_remove_;
  std::vector<std::string> made_folders_;
  std::vector<FolderListing> first_listings_;
  std::vector<Dead> dead_staged_;
  struct HeldLock {
    LockFile file;
    std::string path;
    int slot;
  };
  std::vector<HeldLock> locks_;  // in the order taken
};

}  // namespace kalmosa
