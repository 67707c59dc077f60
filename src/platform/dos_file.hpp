// Files with the result codes of the DOS file services the converter was designed around.
//
// Every operation returns a DOS code: 0 for success, 2 "file not found", 3 "path not
// found", 4 "too many files open", 5 "access denied", 6 "invalid handle", 12 "invalid
// access mode", 101 "disk full" (also for a write that wrote less than it was given), and
// a code outside that table for any other failure. The caller decides whether a code is
// checked (stored in io_code and reported in the program's own words) or is a run-time
// I/O failure that ends the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kalmosa {

// The DOS codes the program decides on.
inline constexpr int kCodeFileNotFound = 2;
inline constexpr int kCodePathNotFound = 3;
inline constexpr int kCodeTooManyFiles = 4;
inline constexpr int kCodeAccessDenied = 5;
inline constexpr int kCodeInvalidHandle = 6;
inline constexpr int kCodeInvalidAccessMode = 12;

// Codes of failures that no DOS table names; they end the program with the run-time
// I/O stop and become its exit status.
inline constexpr int kCodeReadPastEnd = 100;   // a read that had to fill its buffer ran out of file
inline constexpr int kCodeReadFailed = 100;    // any other read failure counts the same way
inline constexpr int kCodeWriteFailed = 101;   // short write, no space
inline constexpr int kCodeFileNotOpen = 103;
inline constexpr int kCodeSeekFailed = 104;
inline constexpr int kCodeCloseFailed = 105;
inline constexpr int kCodeUnknown = 150;       // any system error without a DOS code

// Files are read ahead, and the large rasters written and read, in blocks of 64 KiB.
inline constexpr std::size_t kBlockBytes = 65536;

class DosFile {
 public:
  DosFile() = default;
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;
  DosFile(DosFile&& other) noexcept;
  DosFile& operator=(DosFile&& other) noexcept;
  ~DosFile();

  // Opens an existing file for reading only; with `regular_only` anything but a regular
  // file is refused at once (access denied), where opening a FIFO would wait for a writer.
  int open_read(const std::string& path, bool regular_only = false);
  // Creates a file, or truncates an existing one, for writing (and seeking).
  int create(const std::string& path);
  // Creates a new file that must not exist yet (a private temporary raster).
  int create_new(const std::string& path);
  // Creates a file with a fresh unique name beside `final_path`, to be renamed to it once
  // complete; `staged_path` receives that name, "." + its name + "." + the process id +
  // "." + six characters. Failures give the codes that creating
  // `final_path` itself would give. path() stays `final_path`, the name messages use.
  int create_staged(const std::string& final_path, std::string& staged_path);
  // The same at the name `staged_path` (from staged_name), for a caller that registers the
  // name before the file exists. `final_may_exist` false skips looking at `final_path`,
  // which the caller knows is not there; `taken` tells that the name was in use.
  int create_staged_at(const std::string& final_path, const std::string& staged_path, bool final_may_exist,
                       bool& taken);
  // A fresh name for create_staged_at, made without a system call.
  static std::string staged_name(const std::string& final_path);
  // Reads up to n bytes; a short count at the end of the file is no failure. Small reads
  // are served from a 64 KiB read-ahead block, so that reading a file in rows or bytes
  // costs one system call per block.
  int read(void* buffer, std::size_t n, std::size_t& count);
  // Writes n bytes; anything less is code 101.
  int write(const void* buffer, std::size_t n);
  // Writes n bytes at `position`, in one call where the system takes them all, and leaves
  // the position where it was; anything less is code 101.
  int write_at(std::int64_t position, const void* buffer, std::size_t n);
  int seek(std::int64_t position);
  int size(std::int64_t& bytes) const;
  // True when the position is at or beyond the end of the file.
  int at_end(bool& end) const;
  int close();
  static int erase(const std::string& path);

  bool is_open() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  std::int64_t position() const { return position_; }

 private:
  int fd_ = -1;
  bool writable_ = false;
  // A regular file opened for reading is read at position_ (pread): a seek costs nothing.
  bool positioned_ = false;
  std::int64_t end_seen_ = -1;  // where a positioned read found the end of the file, or -1
  std::int64_t position_ = 0;
  std::string path_;
  // The read-ahead block: bytes from file offset ahead_start_ on, ahead_taken_ of them used.
  std::unique_ptr<unsigned char[]> ahead_;
  std::size_t ahead_fill_ = 0;
  std::size_t ahead_taken_ = 0;
  std::int64_t ahead_start_ = 0;

  // Reads from file offset `at` on (the file's own offset when it is not positioned_).
  int read_direct(unsigned char* out, std::size_t n, std::int64_t at, std::size_t& count);
  // Writes all n bytes at file offset `at`, or at the file's own offset when `at` is negative.
  int write_direct(const unsigned char* in, std::size_t n, std::int64_t at);
  void drop_ahead() { ahead_fill_ = ahead_taken_ = 0; }
};

// The process id, asked once per process (again in a forked child).
long process_id();

// Maps an errno value to a DOS code; `creating` tells whether the path was being created,
// where a missing directory is "path not found" rather than "file not found".
int dos_code_from_errno(int error, bool creating);

}  // namespace kalmosa
