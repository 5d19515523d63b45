// A GoogleTest program for the test of the closing count (ctest_count_test.py): its tests pass, skip,
// fail or stop the program as VELMO_PROBE says, so the count meets GoogleTest's own results and
// output, not copies of them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

bool Says(const char* word) {
  const char* probe = std::getenv("VELMO_PROBE");
  return probe && std::strstr(probe, word);
}

// A leak check or a sanitizer report at the program's end: the tests have passed and their results
// are written, but the program fails.
struct FailAtExit {
  FailAtExit() {
    std::atexit([] {
      if (Says("fail-at-exit"))
        _exit(23);
    });
  }
} failAtExit;

TEST(Probe, Passes) { EXPECT_EQ(2 + 2, 4); }

TEST(Probe, SkipsWithoutASoundServer) {
  if (Says("skip"))
    GTEST_SKIP() << "no sound server here";
}

TEST(Probe, FailsWhenAsked) { EXPECT_FALSE(Says("fail-test")) << "asked to fail"; }

TEST(Probe, StopsTheProgramWhenAsked) {
  if (Says("crash"))
    std::abort();
}

TEST(Probe, PassesLast) { SUCCEED(); }

TEST(Other, Passes) { SUCCEED(); }

}  // namespace
