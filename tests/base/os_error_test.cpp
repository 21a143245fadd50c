/*
 * Checks that OS error text puts the system message first and then "(os error N)", for a given
 * code, for errno and for the fixed unknown-path error.
 */
#include "base/os_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace vessmark {
namespace {

TEST(OsError, MessageThenCode) {
  struct Case { int code; std::string text; };
  const Case cases[] = {
      {ENOENT, "No such file or directory (os error 2)"},
      {EACCES, "Permission denied (os error 13)"},
      {EEXIST, "File exists (os error 17)"},
  };
  for (const auto& c : cases) EXPECT_EQ(os_error(c.code).message(), c.text);
  // last_os_error reads errno when it is called, so errno is set just before the call.
  errno = ENOTDIR;
  EXPECT_EQ(last_os_error().message(), "Not a directory (os error 20)");
  EXPECT_EQ(unknown_path_error().message(), "unknown path");
  // An unknown code still names its number.
  EXPECT_NE(os_error_text(99999).find("(os error 99999)"), std::string::npos);
}

}  // namespace
}  // namespace vessmark
