#ifndef QUOLT_TESTS_HOST_PATH_RULES_H_
#define QUOLT_TESTS_HOST_PATH_RULES_H_

#include "backup/path_rules.h"

#ifdef _WIN32
#include "platform/win32/win32_path_rules.h"
#else
#include "platform/posix/posix_path_rules.h"
#endif

// How the platform the tests run on writes paths, without its disk: kept
// here, as the platform keeps none, for the tests that hold on to them.
inline const path_rules& host_path_rules() {
#ifdef _WIN32
  static const path_rules rules = win32_path_rules();
#else
  static const path_rules rules = posix_path_rules();
#endif
  return rules;
}

#endif  // QUOLT_TESTS_HOST_PATH_RULES_H_
