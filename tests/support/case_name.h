#pragma once
// Names the cases of a parameterised table after one of their own fields, so
// that ctest and a failure name the case instead of printing its bytes:
//
//   INSTANTIATE_TEST_SUITE_P(Table, SomeTest, ::testing::ValuesIn(kCases), CaseName{});
//
// The case type needs a `name` field (text); CaseNameOf<&Case::field> takes
// another one. Each name is the case's number followed by the field's letters
// and digits, so two cases never share a name.
#include <cctype>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace vessmark::testing {

inline std::string case_identifier(std::size_t index, std::string_view text) {
  std::string out = std::to_string(index);
  bool gap = true;
  for (unsigned char c : text) {
    if (std::isalnum(c)) {
      if (gap) out += '_';
      out += static_cast<char>(c);
      gap = false;
    } else {
      gap = true;
    }
    if (out.size() >= 80) break;
  }
  return out;
}

template <auto Field>
struct CaseNameOf {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return case_identifier(info.index, std::string_view(info.param.*Field));
  }
};

struct CaseName {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return case_identifier(info.index, std::string_view(info.param.name));
  }
};

}  // namespace vessmark::testing
