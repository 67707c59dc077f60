// What a run leaves behind when it fails, is stopped, or runs beside others: its temporary
// rasters are its own and go on every way out, and its outputs replace the files of an
// earlier run only when the whole run has succeeded.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/picture_fixtures.hpp"
#include "support/test_support.hpp"

namespace kalmosa::testing {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::vector<std::uint8_t>>;

// Every regular file below `folder`, by its path relative to it.
Files files_in(const std::string& folder) {
  Files files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = read_file(entry.path().string());
  return files;
}

// Starts the built program in `folder`, its output thrown away; returns its process.
// With `stdout_reader` (`stderr_reader`), standard output (error) goes to a pipe whose
// reading end it receives; with `file_size_limit`, the run may write no file larger than
// that.
pid_t start_kalmosa(const std::string& folder, const std::vector<std::string>& parameters,
                    const std::map<std::string, std::string>& environment, bool keep_stdin_open = false,
                    int* stdin_writer = nullptr, int* stdout_reader = nullptr, rlim_t file_size_limit = 0,
                    int* stderr_reader = nullptr) {
  int in_pipe[2] = {-1, -1};
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  if (keep_stdin_open && ::pipe(in_pipe) != 0) return -1;
  if (stdout_reader != nullptr && ::pipe(out_pipe) != 0) return -1;
  if (stderr_reader != nullptr && ::pipe(err_pipe) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(folder.c_str()) != 0) std::_Exit(126);
    if (keep_stdin_open) {
      ::dup2(in_pipe[0], 0);
      ::close(in_pipe[1]);
    }
    std::FILE* null = std::fopen("/dev/null", "w");
    ::dup2(fileno(null), 1);
    ::dup2(fileno(null), 2);
    if (stdout_reader != nullptr) {
      ::dup2(out_pipe[1], 1);
      ::close(out_pipe[0]);
    }
    if (stderr_reader != nullptr) {
      ::dup2(err_pipe[1], 2);
      ::close(err_pipe[0]);
    }
    if (file_size_limit != 0) {
      const rlimit limit{file_size_limit, file_size_limit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The signals a shell or a test runner may have left ignored take their defaults.
    for (int s : {SIGPIPE, SIGXFSZ, SIGINT}) std::signal(s, SIG_DFL);
    std::vector<std::string> command{KALMOSA_BINARY};
    command.insert(command.end(), parameters.begin(), parameters.end());
    exec_command(command, environment);
  }
  if (keep_stdin_open) {
    ::close(in_pipe[0]);
    *stdin_writer = in_pipe[1];
  }
  if (stdout_reader != nullptr) {
    ::close(out_pipe[1]);
    *stdout_reader = out_pipe[0];
  }
  if (stderr_reader != nullptr) {
    ::close(err_pipe[1]);
    *stderr_reader = err_pipe[0];
  }
  return pid;
}

// Reads `fd` into `seen` until `text` has come (true), or the stream ends or a minute
// passes (false): a run that should wait or end and does not fails instead of hanging.
bool read_until(int fd, const std::string& text, std::string& seen) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (;;) {
    if (!text.empty() && seen.find(text) != std::string::npos) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return text.empty();
    seen.append(buffer, static_cast<std::size_t>(n));
  }
}

// Reads `fd` to its end (the run has ended) within a minute.
bool read_to_end(int fd, std::string& seen) { return read_until(fd, "", seen); }

// Waits until the run waiting for the key of the grey preview in `folder` has its
// halftoned picture in its folder of temporary rasters.
bool wait_for_halftoned(const std::string& folder, const std::string& name) {
  for (int i = 0; i < 1000; ++i) {
    for (const std::string& entry : leftover_temporaries(folder))
      if (fs::exists(folder + "/" + entry + "/" + name)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

struct Conversion {
  std::vector<std::string> parameters;
};

// Pictures of four kinds, made by real encoders in `folder`.
std::vector<Conversion> make_pictures(const std::string& folder) {
  const std::string in = "cd '" + folder + "' && ";
  EXPECT_TRUE(encode(in + "pgmramp -ellipse 300 200 | pamtogif > grad.gif 2>/dev/null"));
  EXPECT_TRUE(encode(in + "pgmramp -lr 260 180 | pgmtoppm rgb:ff/80/00 | ppmtopcx > tiger.pcx 2>/dev/null"));
  fs::copy_file(source_path("examples/ball.gif"), folder + "/ball.gif");
  fs::copy_file(source_path("examples/lineart.raw"), folder + "/lineart.raw");
  return {{{"grad.gif"}}, {{"tiger.pcx"}}, {{"ball.gif"}}, {{"-fother", "ball.gif"}}, {{"-l40", "lineart.raw"}}};
}

TEST(RunSafety, ConversionsAtTheSameTimeInOneFolderDoNotMeet) {
  ScratchDir dir;
  fs::create_directory("pictures");
  const std::string pictures = dir.path() + "/pictures";
  const std::vector<Conversion> conversions = make_pictures(pictures);

  // What each conversion writes when it runs alone.
  Files expected;
  for (std::size_t i = 0; i < conversions.size(); ++i) {
    const std::string alone = dir.path() + "/alone" + std::to_string(i);
    fs::create_directory(alone);
    for (const auto& entry : fs::directory_iterator(pictures)) fs::copy_file(entry.path(), alone / entry.path().filename());
    ASSERT_EQ(wait_for(start_kalmosa(alone, conversions[i].parameters, {{"TMPDIR", alone}})), 0);
    for (auto& [name, bytes] : files_in(alone))
      if (!fs::exists(pictures + "/" + name)) expected[name] = bytes;
  }
  ASSERT_GE(expected.size(), 15u);

  fs::create_directory("shared");
  const std::string shared = dir.path() + "/shared";
  for (const auto& entry : fs::directory_iterator(pictures)) fs::copy_file(entry.path(), shared / entry.path().filename());
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::vector<pid_t> running;
    for (const Conversion& c : conversions) running.push_back(start_kalmosa(shared, c.parameters, {{"TMPDIR", shared}}));
    for (pid_t pid : running) EXPECT_EQ(wait_for(pid), 0);
    for (const auto& [name, bytes] : expected) EXPECT_EQ(read_file(shared + "/" + name), bytes) << name;
    EXPECT_TRUE(leftover_temporaries(shared).empty());
    for (const auto& entry : fs::directory_iterator(shared))
      EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  }
}

TEST(RunSafety, RefusalsAndStopsAfterTheTemporaryRastersExistLeaveNothing) {
  struct Case {
    const char* what;
    std::vector<std::string> parameters;
    int exit_status;
    const char* message;
  };
  const Case cases[] = {
      {"more than 26 fonts", {"-h16", "grad.gif"}, 1, "more than 26 fonts necessary, try a smaller bitmap"},
      {"one grey", {"-gy", "-l4", "flat.raw"}, 1, "Only one color (value 60) used by bitmap!"},
      {"GIF cut short", {"cut.gif"}, 100, "I/O error 100 on file cut.gif, program aborted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    make_pictures(dir.path());
    write_file("flat.raw", std::vector<std::uint8_t>(40, 0x3C));
    std::vector<std::uint8_t> gif = read_file("grad.gif");
    gif.resize(700);
    write_file("cut.gif", gif);
    const Files before = files_in(dir.path());
    RunResult result = run_kalmosa_binary(c.parameters, {{"TMPDIR", dir.path()}});
    EXPECT_EQ(result.exit_status, c.exit_status) << result.output;
    EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
    EXPECT_EQ(files_in(dir.path()), before);
    EXPECT_TRUE(leftover_temporaries(dir.path()).empty());
  }
}

TEST(RunSafety, AFailedRunTakesAwayThePkFolderItMade) {
  // DIRPXL's folder for the resolution is made before the outputs are locked, so before
  // every refusal that can come after it.
  const std::pair<const char*, const char*> failures[] = {
      {"TEXINPUTS", "missing/"},  // the macro file cannot be made
      {"TEXFONTS", "locked"},     // a folder at the name of a lock
  };
  for (const auto& [variable, value] : failures) {
    SCOPED_TRACE(variable);
    ScratchDir dir;
    make_pictures(dir.path());
    fs::create_directories("pk");
    fs::create_directories("locked/.ball.kalmosa-lock");
    const RunResult r =
        run_kalmosa_binary({"ball.gif"}, {{"TMPDIR", dir.path()}, {"DIRPXL", "pk/"}, {variable, value}});
    EXPECT_EQ(r.exit_status, 1) << r.output;
    EXPECT_FALSE(fs::exists("pk/300"));
    EXPECT_TRUE(leftover_temporaries(dir.path()).empty());
  }
}

TEST(RunSafety, SignalEndsTheRunWithoutLeavingItsFiles) {
  ScratchDir dir;
  make_pictures(dir.path());
  ASSERT_EQ(run_kalmosa_binary({"ball.gif"}, {{"TMPDIR", dir.path()}}).exit_status, 0);
  const Files earlier = files_in(dir.path());

  // Waiting for the key of the grey preview: the halftoned picture exists.
  int keys = -1;
  pid_t pid = start_kalmosa(dir.path(), {"-ay", "ball.gif"}, {{"TMPDIR", dir.path()}, {"KALMOSA_PREVIEW", "none"}},
                            true, &keys);
  bool halftoned = false;
  for (int i = 0; i < 500 && !halftoned; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (const std::string& name : leftover_temporaries(dir.path()))
      if (fs::exists(dir.path() + "/" + name + "/ball.tmp")) halftoned = true;
  }
  EXPECT_TRUE(halftoned);
  ::kill(pid, SIGTERM);
  EXPECT_EQ(wait_for(pid), 128 + SIGTERM);
  ::close(keys);
  EXPECT_EQ(files_in(dir.path()), earlier);
  EXPECT_TRUE(leftover_temporaries(dir.path()).empty());

  // At any moment of a run: its fonts are there whole, or not at all.
  const std::vector<std::string> fonts{"grad.tex", "grada.tfm", "grada.300pk"};
  ASSERT_EQ(run_kalmosa_binary({"grad.gif"}, {{"TMPDIR", dir.path()}}).exit_status, 0);
  Files finished;
  for (const std::string& name : fonts) {
    finished[name] = read_file(name);
    fs::remove(name);
  }
  for (int delay_ms : {1, 3, 6, 10, 20, 40}) {
    SCOPED_TRACE(delay_ms);
    pid = start_kalmosa(dir.path(), {"grad.gif"}, {{"TMPDIR", dir.path()}});
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    ::kill(pid, SIGTERM);
    const int status = wait_for(pid);
    EXPECT_TRUE(status == 0 || status == 128 + SIGTERM) << status;
    Files now = files_in(dir.path());
    if (now.count(fonts[0]) != 0 || now.count(fonts[1]) != 0 || now.count(fonts[2]) != 0) {
      for (const std::string& name : fonts) {
        EXPECT_EQ(now[name], finished[name]) << name;
        now.erase(name);
      }
    } else {
      EXPECT_NE(status, 0);
    }
    EXPECT_EQ(now, earlier);
    EXPECT_TRUE(leftover_temporaries(dir.path()).empty());
    fs::remove("grad.tex");
    fs::remove("grada.tfm");
    fs::remove("grada.300pk");
  }
}

TEST(RunSafety, RunsOfOneNameCommitOneWholeSetEach) {
  ScratchDir dir;
  ASSERT_TRUE(encode("pgmramp -ellipse 600 450 | pamtogif > grey.gif 2>/dev/null"));
  ASSERT_TRUE(encode("pgmramp -ellipse 600 450 | pnminvert | pamtogif > negative.gif 2>/dev/null"));
  const std::vector<std::string> outputs{"pic.tex",    "pica.tfm",   "picb.tfm",  "picc.tfm",
                                         "pica.300pk", "picb.300pk", "picc.300pk"};
  auto current_set = [&] {
    Files set;
    for (const std::string& name : outputs) set[name] = file_exists(name) ? read_file(name) : std::vector<std::uint8_t>{};
    return set;
  };
  ASSERT_EQ(run_kalmosa_binary({"-fpic", "grey.gif"}, {{"TMPDIR", dir.path()}}).exit_status, 0);
  const Files grey = current_set();
  ASSERT_EQ(run_kalmosa_binary({"-fpic", "negative.gif"}, {{"TMPDIR", dir.path()}}).exit_status, 0);
  const Files negative = current_set();
  ASSERT_NE(grey, negative);
  ASSERT_FALSE(grey.at("picc.300pk").empty());

  // Eight at once, four of each picture: the fonts and macros of one of them, never a mix.
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    std::vector<pid_t> running;
    for (int i = 0; i < 8; ++i)
      running.push_back(start_kalmosa(dir.path(), {"-fpic", i % 2 == 0 ? "grey.gif" : "negative.gif"},
                                      {{"TMPDIR", dir.path()}}));
    for (pid_t pid : running) EXPECT_EQ(wait_for(pid), 0);
    const Files now = current_set();
    EXPECT_TRUE(now == grey || now == negative);
    EXPECT_TRUE(leftover_temporaries(dir.path()).empty());
    EXPECT_FALSE(file_exists(".pic.kalmosa-lock"));
  }
}

TEST(RunSafety, EverySignalThatEndsARunCleansUp) {
  ScratchDir dir;
  make_pictures(dir.path());
  const Files before = files_in(dir.path());
  // Sent while the run waits for the key of the grey preview, its rasters all there.
  for (int signal_number : {SIGPIPE, SIGXFSZ, SIGXCPU, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    int keys = -1;
    pid_t pid = start_kalmosa(dir.path(), {"-ay", "ball.gif"}, {{"TMPDIR", dir.path()}, {"KALMOSA_PREVIEW", "none"}},
                              true, &keys);
    ASSERT_TRUE(wait_for_halftoned(dir.path(), "ball.tmp"));
    ::kill(pid, signal_number);
    EXPECT_EQ(wait_for(pid), 128 + signal_number);
    ::close(keys);
    EXPECT_EQ(files_in(dir.path()), before);
    EXPECT_TRUE(leftover_temporaries(dir.path()).empty());
  }

  // A reader of the progress that goes away (kalmosa ... | head -1): the next line meets
  // a broken pipe and the run ends as a broken pipe ends it, 141, leaving nothing.
  int keys = -1;
  int progress = -1;
  pid_t pid = start_kalmosa(dir.path(), {"-ay", "ball.gif"}, {{"TMPDIR", dir.path()}, {"KALMOSA_PREVIEW", "none"}},
                            true, &keys, &progress);
  ASSERT_TRUE(wait_for_halftoned(dir.path(), "ball.tmp"));
  ::close(progress);
  ASSERT_EQ(::write(keys, "\n", 1), 1);
  EXPECT_EQ(wait_for(pid), 128 + SIGPIPE);
  ::close(keys);
  EXPECT_EQ(files_in(dir.path()), before);
  EXPECT_TRUE(leftover_temporaries(dir.path()).empty());

  // A file size limit (ulimit -f) that the temporary raster of a big picture exceeds.
  ASSERT_TRUE(encode("cd '" + dir.path() + "' && pgmramp -ellipse 1400 1000 | pamtogif > big.gif 2>/dev/null"));
  const Files with_big = files_in(dir.path());
  pid = start_kalmosa(dir.path(), {"big.gif"}, {{"TMPDIR", dir.path()}}, false, nullptr, nullptr, 100000);
  EXPECT_EQ(wait_for(pid), 128 + SIGXFSZ);
  EXPECT_EQ(files_in(dir.path()), with_big);
  EXPECT_TRUE(leftover_temporaries(dir.path()).empty());
}

TEST(RunSafety, TheNextRunCollectsWhatAKilledRunLeft) {
  ScratchDir dir;
  make_pictures(dir.path());
  fs::create_directory("tmp");
  const std::map<std::string, std::string> environment{{"TMPDIR", dir.path() + "/tmp"}};
  // SIGKILL, which no handler sees, at the key of the grey preview: its rasters stay.
  int keys = -1;
  pid_t pid = start_kalmosa(dir.path(), {"-ay", "ball.gif"}, {{"TMPDIR", dir.path() + "/tmp"}, {"KALMOSA_PREVIEW", "none"}},
                            true, &keys);
  ASSERT_TRUE(wait_for_halftoned(dir.path() + "/tmp", "ball.tmp"));
  ::kill(pid, SIGKILL);
  EXPECT_EQ(wait_for(pid), 128 + SIGKILL);
  ::close(keys);
  EXPECT_FALSE(leftover_temporaries(dir.path() + "/tmp").empty());
  // What a killed run staged for this name, as a kill between two outputs leaves it.
  const std::string dead = std::to_string(pid);
  write_text(".balla.tfm." + dead + ".Ab3xYz", "staged by the killed run");
  write_text(".ballb.tfm." + dead + ".Ab3xYz", "not an output of the next run");

  ASSERT_EQ(run_kalmosa_binary({"ball.gif"}, environment).exit_status, 0);
  EXPECT_TRUE(leftover_temporaries(dir.path() + "/tmp").empty());
  EXPECT_FALSE(file_exists(".balla.tfm." + dead + ".Ab3xYz"));
  EXPECT_TRUE(file_exists(".ballb.tfm." + dead + ".Ab3xYz"));
}

// A small file system of its own; only root may mount one.
class SmallDisk {
 public:
  SmallDisk(const std::string& path, const std::string& size) : path_(path) {
    fs::create_directories(path);
    mounted_ = ::geteuid() == 0 && ::mount("tmpfs", path.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  // Fills the disk but for about `pages` pages of 4 KiB.
  void fill_leaving(int pages) {
    fs::remove(path_ + "/filler");
    encode("dd if=/dev/zero of='" + path_ + "/filler' bs=4096 2>/dev/null; true");
    if (pages > 0) fs::resize_file(path_ + "/filler", fs::file_size(path_ + "/filler") - 4096u * pages);
  }

 private:
  std::string path_;
  bool mounted_ = false;
};

TEST(RunSafety, FullDiskLeavesTheEarlierRunsFilesAsTheyWere) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small disk needs root";
  ScratchDir dir;
  SmallDisk disk(dir.path() + "/disk", "2m");
  SmallDisk tmp(dir.path() + "/tmp", "64k");
  SmallDisk fonts(dir.path() + "/fonts", "1m");
  if (!disk.mounted() || !tmp.mounted() || !fonts.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  const std::string work = dir.path() + "/disk";
  make_pictures(work);
  fs::current_path(work);
  // Two fonts: a column of cells over two fonts' worth of characters at 16 cells a font.
  const std::vector<std::string> parameters{"-h600", "grad.gif"};
  const std::map<std::string, std::string> environment{{"TMPDIR", dir.path()}, {"TEXFONTS", dir.path() + "/fonts"}};
  RunResult first = run_kalmosa_binary(parameters, environment);
  ASSERT_EQ(first.exit_status, 0) << first.output;
  const Files earlier = files_in(work);
  const Files earlier_fonts = files_in(dir.path() + "/fonts");

  int failures = 0;
  auto expect_untouched = [&](const RunResult& run) {
    if (run.exit_status != 0) {
      ++failures;
      const bool full = run.output.find("file-error 101 : disk full!") != std::string::npos ||
                        run.output.find("I/O error 101 on file") != std::string::npos;
      EXPECT_TRUE(full) << run.output;
    }
    Files now = files_in(work);
    now.erase("filler");
    EXPECT_EQ(now, earlier);
    Files now_fonts = files_in(dir.path() + "/fonts");
    now_fonts.erase("filler");
    EXPECT_EQ(now_fonts, earlier_fonts);
    EXPECT_TRUE(leftover_temporaries(work).empty());
    EXPECT_TRUE(leftover_temporaries(dir.path() + "/fonts").empty());
    EXPECT_TRUE(leftover_temporaries(dir.path()).empty());
  };

  // The temporary rasters do not fit.
  RunResult run = run_kalmosa_binary(parameters, {{"TMPDIR", dir.path() + "/tmp"}, {"TEXFONTS", dir.path() + "/fonts"}});
  EXPECT_EQ(run.exit_status, 1) << run.output;
  expect_untouched(run);

  // The PK files and the macro file, at several levels of free space.
  for (int pages : {0, 1, 2, 3, 5, 8}) {
    SCOPED_TRACE(pages);
    disk.fill_leaving(pages);
    expect_untouched(run_kalmosa_binary(parameters, environment));
    fs::remove(work + "/filler");
  }
  // The TFM files in TEXFONTS.
  for (int pages : {0, 1}) {
    SCOPED_TRACE(pages);
    fonts.fill_leaving(pages);
    expect_untouched(run_kalmosa_binary(parameters, environment));
    fs::remove(dir.path() + "/fonts/filler");
  }
  EXPECT_GE(failures, 5);
  fs::current_path(dir.path());
}

TEST(RunSafety, QuitKeyKeepsTheHalftonedPictureSafelyAcrossFileSystems) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small disk needs root";
  ScratchDir dir;
  SmallDisk tmp(dir.path() + "/tmp", "4m");
  SmallDisk disk(dir.path() + "/disk", "1m");
  if (!tmp.mounted() || !disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  const std::string work = dir.path() + "/disk";
  fs::copy_file(source_path("examples/ball.gif"), work + "/ball.gif");
  fs::current_path(work);
  const std::map<std::string, std::string> environment{{"TMPDIR", dir.path() + "/tmp"}, {"KALMOSA_PREVIEW", "none"}};
  RunResult kept = run_kalmosa_binary({"-ay", "ball.gif"}, environment, "q\n");
  ASSERT_EQ(kept.exit_status, 0) << kept.output;
  const std::vector<std::uint8_t> halftoned = read_file("ball.tmp");
  ASSERT_FALSE(halftoned.empty());

  // A symbolic link at the name is replaced, never followed.
  fs::remove("ball.tmp");
  write_text(dir.path() + "/victim", "not to be overwritten");
  fs::create_symlink(dir.path() + "/victim", "ball.tmp");
  EXPECT_EQ(run_kalmosa_binary({"-ay", "ball.gif"}, environment, "q\n").exit_status, 0);
  EXPECT_EQ(read_text(dir.path() + "/victim"), "not to be overwritten");
  EXPECT_FALSE(fs::is_symlink("ball.tmp"));
  EXPECT_EQ(read_file("ball.tmp"), halftoned);

  // A disk too full for the copy leaves the earlier file whole and nothing else.
  write_text("ball.tmp", "earlier");
  disk.fill_leaving(2);
  RunResult full = run_kalmosa_binary({"-ay", "ball.gif"}, environment, "q\n");
  EXPECT_NE(full.exit_status, 0) << full.output;
  EXPECT_EQ(read_text("ball.tmp"), "earlier");
  EXPECT_TRUE(leftover_temporaries(work).empty());
  EXPECT_TRUE(leftover_temporaries(dir.path() + "/tmp").empty());
  fs::current_path(dir.path());
}

TEST(RunSafety, FolderNamesNoPathCanHaveFallBackAsAMissingFolderDoes) {
  ScratchDir dir;
  fs::copy_file(source_path("examples/lineart.raw"), "lineart.raw");
  fs::create_directory_symlink("loop", "loop");
  const std::string long_name(5000, 'x');
  struct Case {
    std::string variable;
    std::string folder;
    const char* output;  // in the current folder
    std::string warning;
  };
  const Case cases[] = {
      {"TEXFONTS", long_name, "linearta.tfm", "(TEXFONTS: path not found), the files go to the current folder"},
      {"TEXFONTS", "loop/fonts", "linearta.tfm", "(TEXFONTS: path not found), the files go to the current folder"},
      {"DIRPXL", long_name + "/dpi", "linearta.300pk", "(DIRPXL: path not found), the files go to the current folder"},
      {"DIRPXL", "loop/dpi", "linearta.300pk", "(DIRPXL: path not found), the files go to the current folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable + "=" + c.folder.substr(0, 12));
    RunResult r = run_kalmosa_binary({"-l40", "lineart.raw"}, {{"TMPDIR", dir.path()}, {c.variable, c.folder}});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_NE(r.output.find(c.warning), std::string::npos) << r.output.substr(0, 400);
    EXPECT_TRUE(file_exists(c.output));
    fs::remove(c.output);
  }
}


// Whatever stands at a lock's name, a file system entry of some kind: how to make it there.
struct Obstacle {
  const char* what;  // as the refusal names it
  bool (*make)(const std::string& path);
};

bool make_fifo(const std::string& path) { return ::mkfifo(path.c_str(), 0644) == 0; }
bool make_socket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  path.copy(address.sun_path, path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const bool made = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) ::close(fd);
  return made;
}
// Only root may make a device; another owner needs root too: elsewhere neither is made.
bool make_device(const std::string& path) {
  return ::geteuid() == 0 && ::mknod(path.c_str(), S_IFCHR | 0644, ::makedev(1, 3)) == 0;
}
bool make_foreign_file(const std::string& path) {
  if (::geteuid() != 0) return false;
  write_text(path, "");
  return ::chown(path.c_str(), 65534, 65534) == 0;  // nobody
}

TEST(RunSafety, AnythingButALockFileOfThisUserAtALockNameRefusesTheRun) {
  const Obstacle obstacles[] = {
      {"a FIFO", make_fifo},
      {"a symbolic link", [](const std::string& path) { return ::symlink("nowhere", path.c_str()) == 0; }},
      {"a symbolic link",
       [](const std::string& path) {
         write_text("mine", "a file of this user");
         return ::symlink((fs::current_path() / "mine").c_str(), path.c_str()) == 0;
       }},
      {"a folder", [](const std::string& path) { return fs::create_directory(path); }},
      {"a socket", make_socket},
      // Made only by root: last, so that elsewhere only these are skipped.
      {"a device", make_device},
      {"another user's file", make_foreign_file},
  };
  for (const Obstacle& obstacle : obstacles) {
    // Beside the macro file, and in the folder of the TFM files that another project may share.
    for (const std::string folder : {"", "fonts/"}) {
      SCOPED_TRACE(std::string(obstacle.what) + " in '" + folder + "'");
      ScratchDir dir;
      fs::create_directory("fonts");
      make_pictures(dir.path());
      const std::string lock = folder + ".ball.kalmosa-lock";
      if (!obstacle.make(lock)) GTEST_SKIP() << "making " << obstacle.what << " needs root, and this test is not run as root";
      struct stat made {};
      ASSERT_EQ(::lstat(lock.c_str(), &made), 0);
      const Files before = files_in(dir.path());
      const StreamResult r = run_command_streams({KALMOSA_BINARY, "ball.gif"},
                                                 {{"TMPDIR", dir.path()}, {"TEXFONTS", "fonts"}});
      ASSERT_FALSE(r.timed_out) << "the run hangs at " << lock;
      EXPECT_EQ(r.exit_status, 1);
      const std::string refusal = "kalmosa: cannot lock the outputs of ball: " + lock + " is " + obstacle.what +
                                  ", not a lock file of yours; remove it and run again\n";
      ASSERT_GE(r.err.size(), refusal.size()) << r.err;
      EXPECT_EQ(r.err.substr(r.err.size() - refusal.size()), refusal);
      EXPECT_EQ(r.out.find("generating tfmfile"), std::string::npos) << r.out;
      // Nothing written, nothing left, and the entry at the name as it was.
      EXPECT_EQ(files_in(dir.path()), before);
      EXPECT_TRUE(leftover_temporaries(dir.path()).empty());
      EXPECT_TRUE(leftover_temporaries(dir.path() + "/fonts").empty());
      struct stat now {};
      ASSERT_EQ(::lstat(lock.c_str(), &now), 0);
      EXPECT_EQ(now.st_ino, made.st_ino);
      EXPECT_EQ(now.st_uid, made.st_uid);
    }
  }
}

// Another user's lock that a run of theirs holds now must not be removed as the advice for a
// forgotten one says: that would let both runs commit at once.
TEST(RunSafety, AnotherUsersLockHeldNowIsToldSoAndNotToBeRemoved) {
  ScratchDir dir;
  make_pictures(dir.path());
  const std::string lock = ".ball.kalmosa-lock";
  if (!make_foreign_file(lock)) GTEST_SKIP() << "another user's file needs root";
  const int held = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);  // as that user's run holds it
  const StreamResult r = run_command_streams({KALMOSA_BINARY, "ball.gif"}, {{"TMPDIR", dir.path()}});
  ::close(held);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_status, 1);
  const std::string refusal = "kalmosa: cannot lock the outputs of ball: " + lock +
                              " is another user's lock, which a run of theirs holds now; run again once it has ended\n";
  ASSERT_GE(r.err.size(), refusal.size()) << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - refusal.size()), refusal);
  EXPECT_TRUE(file_exists(lock));
  EXPECT_TRUE(leftover_temporaries(dir.path()).empty());
}

// A lock of the test: the file a run holds in `folder` while it writes there.
class HeldLock {
 public:
  explicit HeldLock(const std::string& path)
      : path_(path), fd_(::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644)) {
    held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX) == 0;
  }
  ~HeldLock() { release(); }
  bool held() const { return held_; }
  // As a run lets go: the name goes first, then the lock.
  void release() {
    if (fd_ < 0) return;
    ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
  }

 private:
  std::string path_;
  int fd_;
  bool held_ = false;
};

// Whether the process `pid` waits for a lock, as the kernel lists it (within a minute), so
// that a signal sent afterwards meets it in the wait.
bool waits_in_the_kernel(pid_t pid) {
  std::string waiter = std::to_string(pid);
  waiter.insert(waiter.begin(), ' ');
  waiter.push_back(' ');
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream locks("/proc/locks");
    if (!locks) return true;  // not told: the message must do
    for (std::string line; std::getline(locks, line);)
      if (line.find("-> FLOCK") != std::string::npos && line.find(waiter) != std::string::npos) return true;
    std::this_thread::yield();
  }
  return false;
}

TEST(RunSafety, ARunWaitsForEveryFolderItWritesIntoAndASignalEndsTheWait) {
  struct Case {
    const char* variable;
    const char* value;        // below the shared folder
    const char* lock_folder;  // where another run holds the lock
  };
  const Case cases[] = {
      {"TEXFONTS", "fonts", "fonts"},
      {"DIRPXL", "pk/dpi", "pk/dpi300"},
  };
  for (const Case& c : cases) {
    for (int ending : {SIGINT, SIGTERM, 0}) {
      SCOPED_TRACE(std::string(c.variable) + ", ending " + std::to_string(ending));
      // A project of its own in "work" that shares the font folders with another one.
      ScratchDir dir;
      fs::create_directories(dir.path() + "/shared/fonts");
      fs::create_directories(dir.path() + "/shared/pk/dpi300");
      fs::create_directory("work");
      fs::copy_file(source_path("examples/ball.gif"), "work/ball.gif");
      const std::string shared = dir.path() + "/shared/";
      HeldLock other(shared + c.lock_folder + "/.ball.kalmosa-lock");
      ASSERT_TRUE(other.held());
      const Files before = files_in(dir.path());
      int diagnostics = -1;
      const pid_t pid = start_kalmosa(dir.path() + "/work", {"ball.gif"},
                                      {{"TMPDIR", dir.path()}, {c.variable, shared + c.value}}, false, nullptr,
                                      nullptr, 0, &diagnostics);
      std::string seen;
      const bool waits = read_until(diagnostics, "kalmosa: waiting for another run writing ball to finish\n", seen);
      EXPECT_TRUE(waits) << seen;
      EXPECT_TRUE(waits && waits_in_the_kernel(pid));
      if (ending != 0) ::kill(pid, ending);
      if (ending == 0 || !waits) other.release();
      const bool ended = read_to_end(diagnostics, seen);
      EXPECT_TRUE(ended) << "the wait outlasts signal " << ending;
      if (!ended) {
        ::kill(pid, SIGKILL);
        other.release();
      }
      ::close(diagnostics);
      const int status = wait_for(pid);
      other.release();
      for (const std::string folder : {"work", "shared/fonts", "shared/pk/dpi300", ""})
        EXPECT_TRUE(leftover_temporaries(dir.path() + "/" + folder).empty()) << folder;
      EXPECT_FALSE(file_exists("work/.ball.kalmosa-lock"));
      if (ending != 0) {
        EXPECT_EQ(status, 128 + ending);
        Files left = before;
        left.erase(std::string("shared/") + c.lock_folder + "/.ball.kalmosa-lock");  // went with the release
        EXPECT_EQ(files_in(dir.path()), left);
      } else {
        EXPECT_EQ(status, 0) << seen;
        EXPECT_TRUE(file_exists(std::string(c.variable) == "TEXFONTS" ? "shared/fonts/balla.tfm"
                                                                        : "shared/pk/dpi300/balla.pk"));
      }
    }
  }
}

TEST(RunSafety, RunsFromTwoFoldersSharingTheFontFoldersCommitOneWholeSetEach) {
  ScratchDir dir;
  for (const char* folder : {"one", "two", "fonts", "pk"}) fs::create_directory(folder);
  // Two projects, each with its own picture under the one name. Only their macro files are
  // apart.
  ASSERT_TRUE(encode("pgmramp -ellipse 900 700 | pamtogif > one/pic.gif 2>/dev/null"));
  ASSERT_TRUE(encode("pgmramp -ellipse 900 700 | pnminvert | pamtogif > two/pic.gif 2>/dev/null"));
  const std::map<std::string, std::string> environment{
      {"TMPDIR", dir.path()}, {"TEXFONTS", dir.path() + "/fonts"}, {"DIRPXL", dir.path() + "/pk/dpi"}};
  auto font_set = [&] {
    Files set = files_in(dir.path() + "/fonts");
    for (auto& [name, bytes] : files_in(dir.path() + "/pk")) set["pk/" + name] = bytes;
    return set;
  };
  ASSERT_EQ(wait_for(start_kalmosa(dir.path() + "/one", {"-h600", "pic.gif"}, environment)), 0);
  const Files first = font_set();
  ASSERT_EQ(wait_for(start_kalmosa(dir.path() + "/two", {"-h600", "pic.gif"}, environment)), 0);
  const Files second = font_set();
  ASSERT_NE(first, second);
  ASSERT_GE(first.size(), 12u);  // six fonts or more at 600 dpi, whose commits take a while

  // Sixteen at once, eight from each folder: the fonts of one of the pictures, never a mix.
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    std::vector<pid_t> running;
    for (int i = 0; i < 16; ++i)
      running.push_back(start_kalmosa(dir.path() + (i % 2 == 0 ? "/one" : "/two"), {"-h600", "pic.gif"}, environment));
    for (pid_t pid : running) EXPECT_EQ(wait_for(pid), 0);
    const Files now = font_set();
    EXPECT_TRUE(now == first || now == second);
    for (const std::string folder : {"one", "two", "fonts", "pk/dpi600"}) {
      EXPECT_TRUE(leftover_temporaries(folder).empty()) << folder;
      EXPECT_FALSE(file_exists(folder + "/.pic.kalmosa-lock")) << folder;
    }
  }
}

TEST(RunSafety, ASmallerPictureAfterALargerOneUnderItsNameLeavesNoFontOfTheLarger) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::map<std::string, std::string> environment;  // relative to the folder of the run
    std::vector<std::string> folders;                // there from the start
    std::vector<std::string> folders_between;        // made after the larger picture
  };
  const Case cases[] = {
      {"in the current folder", {}, {}, {}, {}},
      {"PK files in dpi300", {}, {}, {"dpi300"}, {}},
      {"dpi300 made in between", {}, {}, {}, {"dpi300"}},
      {"TEXFONTS and DIRPXL", {}, {{"TEXFONTS", "fonts"}, {"DIRPXL", "pk/dpi"}}, {"fonts", "pk"}, {}},
      {"TEXFONTS naming the current folder", {}, {{"TEXFONTS", "."}}, {}, {}},
      {"PXL files", {"-py"}, {}, {"300"}, {}},
      {"PXL files in DIRPXL", {"-py"}, {{"DIRPXL", "pk/"}}, {"pk/300"}, {}},
      {"a TEXMF tree", {"--texmf=tree"}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // What the smaller picture alone gives, in a folder of its own.
    ScratchDir alone;
    std::map<std::string, std::string> environment = c.environment;
    environment["TMPDIR"] = alone.path();
    for (const std::string& folder : c.folders) fs::create_directories(folder);
    for (const std::string& folder : c.folders_between) fs::create_directories(folder);
    ASSERT_TRUE(encode("pgmramp -ellipse 200 150 | pamtogif > small.gif 2>/dev/null"));
    std::vector<std::string> parameters = c.options;
    parameters.insert(parameters.end(), {"-fpic", "small.gif"});
    ASSERT_EQ(run_kalmosa_binary(parameters, environment).exit_status, 0);
    const Files expected = files_in(alone.path());

    ScratchDir dir;
    environment["TMPDIR"] = dir.path();
    for (const std::string& folder : c.folders) fs::create_directories(folder);
    ASSERT_TRUE(encode("pgmramp -ellipse 600 450 | pamtogif > large.gif 2>/dev/null"));
    fs::copy_file(alone.path() + "/small.gif", "small.gif");
    std::vector<std::string> larger = c.options;
    larger.insert(larger.end(), {"-fpic", "large.gif"});
    ASSERT_EQ(run_kalmosa_binary(larger, environment).exit_status, 0);
    const Files earlier = files_in(dir.path());
    for (const std::string& folder : c.folders_between) fs::create_directories(folder);
    const RunResult smaller = run_kalmosa_binary(parameters, environment);
    ASSERT_EQ(smaller.exit_status, 0) << smaller.output;

    Files now = files_in(dir.path());
    now.erase("large.gif");
    EXPECT_EQ(now, expected);
    // One line names what went.
    std::vector<std::string> said;
    std::istringstream lines(smaller.output);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("kalmosa: removing ", 0) == 0 && line.find(", left by an earlier conversion of pic with more fonts") !=
                                                           std::string::npos)
        said.push_back(line);
    ASSERT_EQ(said.size(), 1u) << smaller.output;
    for (const auto& [name, bytes] : earlier)
      if (now.count(name) == 0 && name != "large.gif" && name.find("pica.") == std::string::npos) {
        EXPECT_NE(said[0].find(fs::path(name).filename().string()), std::string::npos) << name << " in " << said[0];
      }
  }
}

TEST(RunSafety, FontsBeyondTheNewOnesWhereTheRunMayNotWriteStayAndTheRunSucceeds) {
  // The fonts of another user's set, or of a read-only folder, which the run's TFM files
  // could not replace either: they went to the current folder instead, with a warning, and
  // the earlier set stays whole rather than the run failing for not removing its end.
  for (const bool whole_folder : {true, false}) {
    SCOPED_TRACE(whole_folder ? "a folder that may not be written" : "files that may not be written");
    ScratchDir dir;
    fs::create_directory("fonts");
    ASSERT_TRUE(encode("pgmramp -ellipse 600 450 | pamtogif > large.gif 2>/dev/null"));
    ASSERT_TRUE(encode("pgmramp -ellipse 200 150 | pamtogif > small.gif 2>/dev/null"));
    const std::map<std::string, std::string> environment{{"TMPDIR", dir.path()}, {"TEXFONTS", "fonts"}};
    ASSERT_EQ(run_kalmosa_binary({"-fpic", "large.gif"}, environment).exit_status, 0);
    ASSERT_TRUE(file_exists("fonts/picb.tfm"));
    const Files earlier = files_in(dir.path() + "/fonts");
    std::vector<std::string> protect{"fonts"};
    if (!whole_folder) {
      protect.clear();
      for (const auto& [name, bytes] : earlier) protect.push_back("fonts/" + name);
    }
    bool protected_all = true;
    for (const std::string& path : protect) protected_all = set_unwritable(path, true) && protected_all;

    const RunResult smaller = protected_all ? run_kalmosa_binary({"-fpic", "small.gif"}, environment) : RunResult{};
    const Files now = files_in(dir.path() + "/fonts");
    for (const std::string& path : protect) set_unwritable(path, false);
    if (!protected_all) GTEST_SKIP() << "no way to make a file unwritable for root here";
    EXPECT_EQ(smaller.exit_status, 0) << smaller.output;
    EXPECT_NE(smaller.output.find("kalmosa: warning: cannot write in fonts (TEXFONTS: "), std::string::npos)
        << smaller.output;
    // The PK files of the current folder are the run's and go.
    EXPECT_NE(smaller.output.find("kalmosa: removing picb.300pk"), std::string::npos) << smaller.output;
    EXPECT_EQ(smaller.output.find("fonts/picb.tfm"), std::string::npos) << smaller.output;
    EXPECT_TRUE(file_exists("pica.tfm"));
    EXPECT_FALSE(file_exists("picb.300pk"));
    EXPECT_EQ(now, earlier);
    EXPECT_TRUE(leftover_temporaries(dir.path()).empty());
    EXPECT_TRUE(leftover_temporaries(dir.path() + "/fonts").empty());
  }
}

}  // namespace
}  // namespace kalmosa::testing
