// The outputs of a run go into place all or not at all, one run of a name at a time, and
// what killed runs left is collected by the next one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "run/staged_outputs.hpp"
#include "run/temp_files.hpp"
#include "support/test_support.hpp"

namespace kalmosa::testing {
namespace {

namespace fs = std::filesystem;

void stage(StagedOutputs& outputs, const std::string& final_path, const std::string& text) {
  DosFile file;
  ASSERT_EQ(outputs.create(file, final_path), 0) << final_path;
  ASSERT_EQ(file.write(text.data(), text.size()), 0);
  ASSERT_EQ(file.close(), 0);
}

// A process id that no process has: a child that has ended and been waited for.
pid_t dead_pid() {
  pid_t pid = ::fork();
  if (pid == 0) std::_Exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

TEST(StagedOutputs, CommitPutsAllInPlaceAndRemovesWhatIsToGo) {
  ScratchDir dir;
  fs::create_directory("dpi300");
  write_text("pica.tfm", "old metrics");
  write_text("pica.300pk", "older font found first");
  StagedOutputs outputs;
  stage(outputs, "pica.tfm", "new metrics");
  stage(outputs, "dpi300/pica.pk", "new font");
  outputs.remove_on_commit("pica.300pk");
  outputs.remove_on_commit("picb.300pk");  // not there: nothing to do
  EXPECT_EQ(outputs.commit(), 0);
  EXPECT_EQ(read_text("pica.tfm"), "new metrics");
  EXPECT_EQ(read_text("dpi300/pica.pk"), "new font");
  EXPECT_FALSE(file_exists("pica.300pk"));
  EXPECT_TRUE(leftover_temporaries(".").empty());
  EXPECT_TRUE(leftover_temporaries("dpi300").empty());
}

TEST(StagedOutputs, CommitThatCannotFinishLeavesEveryFileAsItWas) {
  struct Case {
    const char* what;
    // Spoils the commit after the outputs are staged.
    void (*spoil)();
    int code;
    const char* failed_path;
  };
  const Case cases[] = {
      // Checked before any rename: the PK folder went while the run worked.
      {"staged file gone", [] { fs::remove_all("dpi300"); }, 2, "dpi300/pica.pk"},
      // Met only by the renames: what is to go cannot be renamed away, so the renames done
      // are undone.
      {"removal fails", [] { fs::create_directory("pica.300pk"); }, 3, "pica.300pk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    fs::create_directory("dpi300");
    write_text("pica.tfm", "old metrics");
    write_text("pic.tex", "old macros");
    StagedOutputs outputs;
    stage(outputs, "pica.tfm", "new metrics");
    stage(outputs, "picb.tfm", "new metrics b");
    stage(outputs, "pic.tex", "new macros");
    stage(outputs, "dpi300/pica.pk", "new font");
    outputs.remove_on_commit("pica.300pk");
    c.spoil();
    EXPECT_EQ(outputs.commit(), c.code);
    EXPECT_EQ(outputs.failed_path, c.failed_path);
    EXPECT_EQ(read_text("pica.tfm"), "old metrics");
    EXPECT_EQ(read_text("pic.tex"), "old macros");
    EXPECT_FALSE(file_exists("picb.tfm"));
    EXPECT_FALSE(file_exists("dpi300/pica.pk"));
    EXPECT_TRUE(leftover_temporaries(".").empty());
    if (fs::exists("dpi300")) {
      EXPECT_TRUE(leftover_temporaries("dpi300").empty());
    }
  }
  // An older file to be removed comes back when the commit is undone.
  ScratchDir dir;
  write_text("pica.300pk", "older font");
  fs::create_directory("picb.300pk");
  StagedOutputs outputs;
  stage(outputs, "pica.pk", "new font");
  outputs.remove_on_commit("pica.300pk");
  outputs.remove_on_commit("picb.300pk");
  EXPECT_NE(outputs.commit(), 0);
  EXPECT_EQ(read_text("pica.300pk"), "older font");
  EXPECT_FALSE(file_exists("pica.pk"));
  EXPECT_TRUE(leftover_temporaries(".").empty());
}

TEST(StagedOutputs, SecondRunOfANameWaitsForTheLockAndSaysSo) {
  ScratchDir dir;
  int go[2];
  int told[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(told), 0);
  // Started before the first run locks, so that it shares no open lock file with it.
  pid_t second = ::fork();
  if (second == 0) {
    ::close(go[1]);
    ::close(told[0]);
    char byte = 0;
    if (::read(go[0], &byte, 1) != 1) std::_Exit(2);
    StagedOutputs outputs;
    int waits = 0;
    const bool refused = static_cast<bool>(outputs.lock({""}, ".pic.kalmosa-lock", [&] {
      ++waits;
      (void)!::write(told[1], "w", 1);
    }));
    std::_Exit(!refused && waits == 1 && outputs.locked() ? 0 : 1);
  }
  ::close(go[0]);
  ::close(told[1]);
  StagedOutputs first;
  ASSERT_FALSE(first.lock({""}, ".pic.kalmosa-lock", nullptr));
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  char byte = 0;
  ASSERT_EQ(::read(told[0], &byte, 1), 1);  // the second run waits now
  ::close(go[1]);
  ::close(told[0]);
  stage(first, "pica.tfm", "first");
  EXPECT_EQ(first.commit(), 0);
  EXPECT_FALSE(first.locked());
  EXPECT_EQ(wait_for(second), 0);
  EXPECT_EQ(read_text("pica.tfm"), "first");
}

// Whether another process holds the lock file `path` (false when it is not there).
bool held_elsewhere(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return held;
}

// Every run takes the locks of its folders in one order, whatever order it names them in,
// and a folder named twice once: a run that waits for one holds none that comes after it.
TEST(StagedOutputs, TheLocksOfSeveralFoldersAreTakenOnceEachInOneOrder) {
  ScratchDir dir;
  fs::create_directory("a");
  fs::create_directory("b");
  struct stat a {};
  struct stat b {};
  ASSERT_EQ(::stat("a", &a), 0);
  ASSERT_EQ(::stat("b", &b), 0);
  const bool a_first = std::pair(a.st_dev, a.st_ino) < std::pair(b.st_dev, b.st_ino);
  const std::string first = a_first ? "a/" : "b/";
  const std::string second = a_first ? "b/" : "a/";
  int go[2];
  int told[2];
  int ended[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(told), 0);
  ASSERT_EQ(::pipe(ended), 0);
  // Started before the holder locks, so that it shares no open lock file with it.
  pid_t run = ::fork();
  if (run == 0) {
    ::close(go[1]);
    ::close(told[0]);
    ::close(ended[0]);  // the write end closes when the child ends, however it ends
    char byte = 0;
    if (::read(go[0], &byte, 1) != 1) std::_Exit(2);
    StagedOutputs outputs;
    const bool refused = static_cast<bool>(outputs.lock({second, "./" + second, first, "./", ""}, ".pic.kalmosa-lock",
                                                        [&] { (void)!::write(told[1], "w", 1); }));
    const bool all = file_exists(first + ".pic.kalmosa-lock") && file_exists(second + ".pic.kalmosa-lock") &&
                     file_exists(".pic.kalmosa-lock");
    outputs.discard();
    std::_Exit(!refused && all && !file_exists(second + ".pic.kalmosa-lock") ? 0 : 1);
  }
  ::close(go[0]);
  ::close(told[1]);
  ::close(ended[1]);
  StagedOutputs holder;
  ASSERT_FALSE(holder.lock({first}, ".pic.kalmosa-lock", nullptr));
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  ::close(go[1]);
  char byte = 0;
  ASSERT_EQ(::read(told[0], &byte, 1), 1);  // waiting for `first`
  EXPECT_FALSE(held_elsewhere(second + ".pic.kalmosa-lock"));
  holder.discard();
  // A folder locked twice by one run would wait for itself: the run must end.
  pollfd end{ended[0], POLLIN, 0};
  const bool done = ::poll(&end, 1, 60000) == 1;
  EXPECT_TRUE(done) << "the run still waits";
  if (!done) ::kill(run, SIGKILL);
  EXPECT_EQ(wait_for(run), 0);
  ::close(told[0]);
  ::close(ended[0]);
  EXPECT_TRUE(leftover_temporaries(".").empty());
  EXPECT_FALSE(file_exists(first + ".pic.kalmosa-lock"));
}

TEST(StagedOutputs, WhatKilledRunsLeftIsCollectedAndNothingElse) {
  ScratchDir dir;
  const std::string dead = std::to_string(dead_pid());
  const std::string live = std::to_string(::getppid());
  // Staged outputs: of a dead run for this run's name, for another name, of a live run.
  write_text(".pica.tfm." + dead + ".Ab3xYz", "dead");
  write_text(".other.tfm." + dead + ".Ab3xYz", "dead, not ours");
  write_text(".pica.tfm." + live + ".Ab3xYz", "live");
  write_text(".pica.tfm.backup", "the user's");
  // Folders of temporary rasters: of a dead run, of a live one, one without an owner yet.
  fs::create_directories("tmp/kalmosa-dead01");
  write_text("tmp/kalmosa-dead01/pcxtemp.tmp", "raster");
  std::string ns;
  {
    struct stat st {};
    ns = ::stat("/proc/self/ns/pid", &st) == 0 ? std::to_string(st.st_ino) : "0";
  }
  write_text("tmp/kalmosa-dead01/pid", dead + " " + ns + "\n");
  fs::create_directories("tmp/kalmosa-live01");
  write_text("tmp/kalmosa-live01/pid", live + " " + ns + "\n");
  fs::create_directories("tmp/kalmosa-new001");

  StagedOutputs outputs;
  stage(outputs, "pica.tfm", "new");
  Environment env({{"TMPDIR", dir.path() + "/tmp"}});
  TempFiles temps(env);
  DosFile raster;
  ASSERT_EQ(temps.create(raster, "pcxtemp.tmp"), 0);
  outputs.discard();
  temps.remove_all();

  EXPECT_FALSE(file_exists(".pica.tfm." + dead + ".Ab3xYz"));
  EXPECT_TRUE(file_exists(".other.tfm." + dead + ".Ab3xYz"));
  EXPECT_TRUE(file_exists(".pica.tfm." + live + ".Ab3xYz"));
  EXPECT_TRUE(file_exists(".pica.tfm.backup"));
  EXPECT_FALSE(file_exists("tmp/kalmosa-dead01"));
  EXPECT_TRUE(file_exists("tmp/kalmosa-live01/pid"));
  EXPECT_TRUE(file_exists("tmp/kalmosa-new001"));
}

TEST(StagedOutputs, AnOlderFileGoesOnlyWithASuccessfulCommit) {
  for (const bool succeeds : {false, true}) {
    testing::ScratchDir dir;
    testing::write_text("picta.300pk", "old");
    {
      StagedOutputs outputs;
      DosFile file;
      ASSERT_EQ(outputs.create(file, "picta.pk"), 0);
      ASSERT_EQ(file.write("new", 3), 0);
      ASSERT_EQ(file.close(), 0);
      outputs.remove_on_commit("picta.300pk");
      outputs.remove_on_commit("picta.300pk");  // named twice, removed once
      if (succeeds) {
        EXPECT_EQ(outputs.commit(), 0);
      }
    }  // an outputs object that was not committed discards what it holds
    EXPECT_EQ(testing::file_exists("picta.300pk"), !succeeds) << succeeds;
    EXPECT_EQ(testing::file_exists("picta.pk"), succeeds) << succeeds;
  }
}

// The commit reads each folder once: every file in it is still checked, in order.
TEST(StagedOutputs, OneReadingOfAFolderStillChecksEveryFileInIt) {
  struct Case {
    const char* what;
    void (*spoil)(const std::vector<std::string>& staged);
    int code;
    const char* failed_path;
  };
  const Case cases[] = {
      {"second staged file gone", [](const std::vector<std::string>& staged) { fs::remove(staged[1]); }, 2,
       "picb.tfm"},
      {"a folder at a final name", [](const std::vector<std::string>&) { fs::create_directory("picc.tfm"); }, 5,
       "picc.tfm"},
      {"a link to a folder at a final name",
       [](const std::vector<std::string>&) {
         fs::create_directory("elsewhere");
         fs::create_directory_symlink("elsewhere", "picc.tfm");
       },
       5, "picc.tfm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    write_text("pica.tfm", "old a");
    StagedOutputs outputs;
    stage(outputs, "pica.tfm", "new a");
    stage(outputs, "picb.tfm", "new b");
    stage(outputs, "picc.tfm", "new c");
    std::vector<std::string> staged;
    for (const std::string& name : leftover_temporaries(".")) staged.push_back(name);
    std::sort(staged.begin(), staged.end());  // .pica…, .picb…, .picc…
    ASSERT_EQ(staged.size(), 3u);
    c.spoil(staged);
    EXPECT_EQ(outputs.commit(), c.code);
    EXPECT_EQ(outputs.failed_path, c.failed_path);
    EXPECT_EQ(read_text("pica.tfm"), "old a");
    EXPECT_FALSE(file_exists("picb.tfm"));
    EXPECT_TRUE(leftover_temporaries(".").empty());
  }
}

TEST(StagedOutputs, AFolderThatBecameUnwritableRefusesTheWholeCommit) {
  ScratchDir dir;
  fs::create_directory("fonts");
  write_text("pica.tfm", "old a");
  StagedOutputs outputs;
  stage(outputs, "pica.tfm", "new a");
  stage(outputs, "fonts/pica.pk", "new font a");
  stage(outputs, "fonts/picb.pk", "new font b");
  if (!set_unwritable("fonts", true)) GTEST_SKIP() << "no way to make a folder unwritable for root here";
  const int code = outputs.commit();
  const std::string failed = outputs.failed_path;
  set_unwritable("fonts", false);
  EXPECT_EQ(code, 5);
  EXPECT_EQ(failed, "fonts/pica.pk");
  EXPECT_EQ(read_text("pica.tfm"), "old a");
  EXPECT_FALSE(file_exists("fonts/pica.pk"));
  EXPECT_TRUE(leftover_temporaries(".").empty());
  // The staged fonts cannot leave a folder that cannot be written either: they carry the
  // run's process id, and a later run removes them once this one has ended.
  EXPECT_EQ(leftover_temporaries("fonts").size(), 2u);
}

// A folder where no file can be made holds no output, so whatever stands at its lock's
// name (here what a user sharing it put there) neither locks nor refuses the run.
TEST(StagedOutputs, AFolderTheRunMayNotWriteInIsLeftOutOfTheLocks) {
  ScratchDir dir;
  fs::create_directory("fonts");
  ASSERT_EQ(::mkfifo("fonts/.pic.kalmosa-lock", 0644), 0);
  if (!set_unwritable("fonts", true)) GTEST_SKIP() << "no way to make a folder unwritable for root here";
  StagedOutputs outputs;
  const StagedOutputs::LockRefusal refusal = outputs.lock({"fonts/", ""}, ".pic.kalmosa-lock", nullptr);
  const bool held_here = held_elsewhere(".pic.kalmosa-lock");
  outputs.discard();
  set_unwritable("fonts", false);
  EXPECT_FALSE(refusal) << refusal.path;
  EXPECT_TRUE(held_here);
  EXPECT_FALSE(file_exists(".pic.kalmosa-lock"));
}

// What the run saw of a folder the first time answers later questions about it, so an
// older file is found, a missing folder is not tried again, and a folder made meanwhile is.
TEST(StagedOutputs, AFolderIsReadOnceAndAnOlderFileInItIsFound) {
  ScratchDir dir;
  write_text("pica.300pk", "older font");
  StagedOutputs outputs;
  EXPECT_TRUE(outputs.may_exist("pica.300pk"));
  EXPECT_FALSE(outputs.may_exist("picb.300pk"));
  EXPECT_FALSE(outputs.may_exist("dpi300/pica.pk"));
  DosFile file;
  EXPECT_EQ(outputs.create(file, "dpi300/pica.pk"), kCodePathNotFound);
  fs::create_directory("dpi300");
  outputs.folder_made("dpi300/");
  stage(outputs, "dpi300/pica.pk", "new font");
  stage(outputs, "pica.300pk", "replaces the older");
  EXPECT_EQ(outputs.commit(), 0);
  EXPECT_EQ(read_text("dpi300/pica.pk"), "new font");
  EXPECT_EQ(read_text("pica.300pk"), "replaces the older");
  EXPECT_TRUE(leftover_temporaries(".").empty());
}

// A staged file gets the permissions an ordinary create gives: 0666 less the umask.
TEST(StagedOutputs, AStagedFileHasTheModeOfAnOrdinaryCreate) {
  ScratchDir dir;
  const mode_t saved = ::umask(027);
  StagedOutputs outputs;
  stage(outputs, "pica.tfm", "new");
  EXPECT_EQ(outputs.commit(), 0);
  ::umask(saved);
  struct stat st {};
  ASSERT_EQ(::stat("pica.tfm", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// Another user's file that the commit cannot give a second name keeps a copy instead: a
// FIFO there (in a folder everyone may write in) would hold the commit, and its signals,
// for ever. The commit refuses it and leaves everything as it was.
TEST(StagedOutputs, AnotherUsersFifoAtAnOutputsNameEndsTheCommitWithoutWaiting) {
  if (::geteuid() != 0) GTEST_SKIP() << "another user's FIFO needs root";
  ScratchDir dir;
  fs::permissions(dir.path(), fs::perms::all);
  ASSERT_EQ(::mkfifo("pica.tfm", 0666), 0);
  ASSERT_EQ(::chmod("pica.tfm", 0666), 0);  // writable, as far as its mode goes, for all
  int ended[2];
  ASSERT_EQ(::pipe(ended), 0);
  const pid_t run = ::fork();
  if (run == 0) {
    ::close(ended[0]);  // the write end closes when the child ends, however it ends
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) std::_Exit(2);  // nobody
    if (::access(".", W_OK | X_OK) != 0) std::_Exit(4);                 // a folder above is closed to nobody
    StagedOutputs outputs;
    DosFile file;
    if (outputs.create(file, "pica.tfm") != 0 || file.write("new", 3) != 0 || file.close() != 0) std::_Exit(3);
    const int code = outputs.commit();
    std::_Exit(code == 5 && outputs.failed_path == "pica.tfm" ? 0 : 1);
  }
  ::close(ended[1]);
  pollfd end{ended[0], POLLIN, 0};
  const bool done = ::poll(&end, 1, 60000) == 1;
  EXPECT_TRUE(done) << "the commit waits at the FIFO";
  if (!done) ::kill(run, SIGKILL);
  const int status = wait_for(run);
  ::close(ended[0]);
  if (status == 4) GTEST_SKIP() << "the scratch folder cannot be reached by another user here";
  EXPECT_EQ(status, 0);
  struct stat st {};
  ASSERT_EQ(::lstat("pica.tfm", &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_TRUE(leftover_temporaries(".").empty());
}

}  // namespace
}  // namespace kalmosa::testing
