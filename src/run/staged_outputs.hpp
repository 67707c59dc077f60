// The outputs of a run (TFM, PK, PXL, macro file). They are written under fresh unique
// names in their final folders and renamed into place only when the whole run has
// succeeded, all or nothing; otherwise they are removed, so a failed run leaves the files
// of an earlier one untouched. Runs of the same outputs commit one at a time, under an
// advisory lock.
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

  // Orders the runs that write the same outputs: an advisory lock on `lock_path`, held
  // until the commit or the discard. When another run holds it, `on_wait` is called once
  // and the run waits. Returns 0, or the DOS code when the lock file cannot be made.
  int lock(const std::string& lock_path, const std::function<void()>& on_wait);
  bool locked() const { return lock_.is_open(); }

  // Creates the output that becomes `final_path` on commit; the code is the one creating
  // `final_path` itself would give. Writing to the same final path again replaces it.
  int create(DosFile& file, const std::string& final_path);
  // False only when `path` was not there when the run first looked at its folder (once
  // per folder and run), so that looking at it again can be left out.
  bool may_exist(const std::string& path);
  // The folder of `path` was made during the run: what the run saw of it before is void.
  void folder_made(const std::string& path);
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
  void unlock();

  std::vector<Staged> staged_;
  std::vector<std::string> to_remove_;
  std::vector<FolderListing> first_listings_;
  std::vector<Dead> dead_staged_;
  LockFile lock_;
  std::string lock_path_;
  int lock_slot_ = -1;
};

}  // namespace kalmosa
