/*
 * Reports the fault injection tests as skipped, with the reason.
 */
#include <gtest/gtest.h>

TEST(FaultInjection, NeedsPosix) {
  GTEST_SKIP() << "the faults are made with POSIX mount namespaces, file-size "
                  "limits, signals and user ids, which Windows does not have";
}
