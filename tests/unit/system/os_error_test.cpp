/*
 * Pins the exact wording of error texts: an optional action, the system's message, then the number
 * in brackets. The numbers are those of Linux and the messages those of glibc.
 */
#include "system/os_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace vorlan::system {
namespace {

TEST(OsErrorText, TheSystemsTextAndItsNumber) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(EAGAIN), "Resource temporarily unavailable (os error 11)");
  EXPECT_EQ(os_error_text(9999), "Unknown error 9999 (os error 9999)");
}

TEST(OsErrorText, AfterAnAction) {
  EXPECT_EQ(os_error_text("cannot open \"a.csv\"", EACCES),
            "cannot open \"a.csv\": Permission denied (os error 13)");
}

}  // namespace
}  // namespace vorlan::system
