// The outputs of a run and the older files they replace: a file named for removal goes
// only when every output is in place, and stays when the run's outputs are discarded.
#include <gtest/gtest.h>

#include "platform/dos_file.hpp"
#include "run/temp_files.hpp"
#include "support/test_support.hpp"

namespace kalmosa {
namespace {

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

}  // namespace
}  // namespace kalmosa
