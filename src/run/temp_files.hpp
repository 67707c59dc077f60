// The temporary rasters of a run. They live in a folder of the run's own, made exclusively
// in TMPDIR (or /tmp) on first use, so that runs in the same folder never share them; the
// folder and all in it go on every way out, a signal included, and a later run of the same
// user removes what a killed one left.
#pragma once

#include <string>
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

}  // namespace kalmosa
