// The progress line of long work, on a clock the test sets: nothing in the
// first second, then the bytes done of the total and the rate, rewritten in
// place a few times a second and ended with a newline; nothing at all when it
// is not to be shown.
#include "tools/shared/progress.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

constexpr std::int64_t MiB = std::int64_t{1} << 20U;

TEST(Progress, ShownAfterTheFirstSecondInPlaceAndEnded) {
  double now = 100;
  std::ostringstream out;
  {
    co2tool::Progress progress(out, "converting in.dat", 1024 * MiB, true, [&] { return now; });
    now = 100.5;
    progress.update(100 * MiB);
    EXPECT_EQ(out.str(), "");
    now = 102;
    progress.update(512 * MiB);
    EXPECT_EQ(out.str(), "\rconverting in.dat: 512.0 MiB of 1.0 GiB (50%), 256.0 MiB/s");
    now = 102.1;
    progress.update(600 * MiB);
    EXPECT_EQ(out.str(), "\rconverting in.dat: 512.0 MiB of 1.0 GiB (50%), 256.0 MiB/s");
    now = 104;
    progress.update(1024 * MiB);
  }
  EXPECT_EQ(out.str(),
            "\rconverting in.dat: 512.0 MiB of 1.0 GiB (50%), 256.0 MiB/s"
            // A blank over the last character of the longer line before.
            "\rconverting in.dat: 1.0 GiB of 1.0 GiB (100%), 256.0 MiB/s "
            "\rconverting in.dat: 1.0 GiB of 1.0 GiB (100%), 256.0 MiB/s\n");
}

TEST(Progress, NothingForShortWorkOrWhenNotShown) {
  double now = 0;
  std::ostringstream quick;
  {
    co2tool::Progress progress(quick, "converting", MiB, true, [&] { return now; });
    now = 0.9;
    progress.update(MiB);
  }
  EXPECT_EQ(quick.str(), "");
  std::ostringstream hidden;
  {
    co2tool::Progress progress(hidden, "converting", MiB, false, [&] { return now; });
    now = 50;
    progress.update(MiB / 2);
  }
  EXPECT_EQ(hidden.str(), "");
}

TEST(Progress, BytesInBinaryUnits) {
  EXPECT_EQ(co2tool::Progress::bytesText(512), "512 B");
  EXPECT_EQ(co2tool::Progress::bytesText(1536), "1.5 KiB");
  EXPECT_EQ(co2tool::Progress::bytesText(8.0 * 1024 * 1024 * 1024), "8.0 GiB");
}

}  // namespace
