#include "run/temp_files.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/exit_cleanup.hpp"

namespace kalmosa {

namespace {

// Copies a file that cannot be renamed because it lies on another file system.
int copy_file(const std::string& from, const std::string& to) {
  DosFile in;
  DosFile out;
  if (int code = in.open_read(from)) return code;
  if (int code = out.create(to)) return code;
  std::vector<unsigned char> block(1 << 16);
  for (;;) {
    std::size_t count = 0;
    if (int code = in.read(block.data(), block.size(), count)) return code;
    if (count == 0) break;
    if (int code = out.write(block.data(), count)) return code;
  }
  return out.close();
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
  if (::mkdtemp(pattern.data()) == nullptr) return dos_code_from_errno(errno, true);
  folder_ = pattern;
  folder_slot_ = remove_on_signal(folder_);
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
  SignalsHeld held;
  int code = file.create_new(path);
  if (code == 0) made_.push_back({name, path, remove_on_signal(path)});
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
    ::rmdir(folder_.c_str());
    forget_on_signal(folder_slot_);
    folder_.clear();
    folder_slot_ = -1;
  }
}

int TempFiles::keep_as(const std::string& name, const std::string& destination) {
  std::string from = path_of(name);
  if (::rename(from.c_str(), destination.c_str()) != 0) {
    if (errno != EXDEV) return dos_code_from_errno(errno, true);
    if (int code = copy_file(from, destination)) return code;
  }
  remove(name);
  return 0;
}

int StagedOutputs::create(DosFile& file, const std::string& final_path) {
  SignalsHeld held;
  std::string staged_path;
  int code = file.create_staged(final_path, staged_path);
  if (code != 0) return code;
  for (auto it = staged_.begin(); it != staged_.end(); ++it)
    if (it->final_path == final_path) {
      ::unlink(it->staged_path.c_str());
      forget_on_signal(it->slot);
      staged_.erase(it);
      break;
    }
  staged_.push_back({final_path, staged_path, remove_on_signal(staged_path)});
  return 0;
}

int StagedOutputs::commit() {
  SignalsHeld held;
  while (!staged_.empty()) {
    Staged& s = staged_.front();
    if (::rename(s.staged_path.c_str(), s.final_path.c_str()) != 0) {
      failed_path = s.final_path;
      int code = dos_code_from_errno(errno, true);
      discard();
      return code;
    }
    forget_on_signal(s.slot);
    staged_.erase(staged_.begin());
  }
  // A file already gone is no failure.
  for (const std::string& path : removals_) ::unlink(path.c_str());
  removals_.clear();
  return 0;
}

void StagedOutputs::remove_on_commit(const std::string& path) {
  for (const std::string& p : removals_)
    if (p == path) return;
  removals_.push_back(path);
}

void StagedOutputs::discard() {
  for (Staged& s : staged_) {
    ::unlink(s.staged_path.c_str());
    forget_on_signal(s.slot);
  }
  staged_.clear();
  removals_.clear();
}

}  // namespace kalmosa
