#pragma once
// A folder of the running test's own below the system's temporary folder
// (TMPDIR, else /tmp), named after the program's pid and the test's full
// name: a case of a parameterised table ("Table/Fixture.Case/0") gets one
// folder, never a folder inside folders that removing it would leave behind.
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace vessmark::testing {

inline std::filesystem::path scratch_folder(std::string_view prefix) {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(prefix) + "-" + std::to_string(::getpid());
  if (test) {
    name += "-";
    for (char c : std::string(test->test_suite_name()) + "." + test->name()) {
      name += std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' ? c : '-';
    }
  }
  return std::filesystem::temp_directory_path() / name;
}

}  // namespace vessmark::testing
