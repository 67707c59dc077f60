// The temporary rasters of a run and its outputs.
//
// Temporary rasters live in a folder of the run's own, made exclusively in TMPDIR (or /tmp)
// on first use, so that runs in the same folder never share them; the folder and all in it
// go on every way out, a signal included.
//
// Outputs (TFM, PK, PXL, macro file) are written under fresh unique names in their final
// folders and renamed into place only when the whole run has succeeded; otherwise they are
// removed, so a failed run leaves the files of an earlier one untouched.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dos_file.hpp"
#include "platform/environment.hpp"

namespace kalmosa {

class TempFiles {
 public:
  explicit TempFiles(const Environment& env) : env_(env) {}
  ~TempFiles() { remove_all(); }
  TempFiles(const TempFiles&) = delete;
  TempFiles& operator=(const TempFiles&) = delete;

  // Creates the temporary raster `name` (e.g. "pcxtemp.tmp") on `file`, replacing one of
  // that name made before; returns the DOS code. file.path() is where it really is.
  int create(DosFile& file, const std::string& name);
  bool made(const std::string& name) const;
  // Where the raster `name` is (or would be; before the folder exists its name is given
  // as the pattern it is made from).
  std::string path_of(const std::string& name) const;
  void remove(const std::string& name);
  void remove_all();
  // The run's folder once it is made, else empty.
  const std::string& folder() const { return folder_; }
  // Moves the raster `name` to `destination`, out of the run's folder, to be kept.
  int keep_as(const std::string& name, const std::string& destination);

 private:
  struct Made {
    std::string name;
    std::string path;
    int slot;
  };
  int make_folder();
  std::string folder_pattern() const;

  const Environment& env_;
  std::string folder_;
  int folder_slot_ = -1;
  int owner_slot_ = -1;
  std::vector<Made> made_;
};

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
  bool locked() const { return lock_fd_ >= 0; }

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
  // The entries of a folder and their types, read in one pass; `error` is the errno when
  // it could not be read, and then nothing is known of its entries.
  struct Listing {
    std::string folder;
    int error = 0;
    std::unordered_map<std::string, unsigned char> entries;
  };
  static Listing list_folder(const std::string& folder);
  // The listing of the folder of `path` as the run first saw it.
  const Listing& first_listing(const std::string& path);
  int check_before_commit(std::vector<Listing>& listings);
  // Whether `path` is there, as `listing` (of its folder) tells or, where it could not be
  // read, as the file itself tells.
  static bool listed(const Listing& listing, const std::string& path);
  static const Listing& listing_in(const std::vector<Listing>& listings, const std::string& path);
  void undo(std::vector<Aside>& asides, std::vector<std::string>& placed);
  void unlock();

  std::vector<Staged> staged_;
  std::vector<std::string> to_remove_;
  std::vector<Listing> first_listings_;
  std::vector<Dead> dead_staged_;
  std::string lock_path_;
  int lock_fd_ = -1;
  int lock_slot_ = -1;
};

}  // namespace kalmosa
