/*
 * Checks Result: VM_TRY_ASSIGN and VM_TRY return the first error of a chain of calls, a Result can
 * hold a move-only value, and asking a failure for its value or a success for its error ends the
 * process.
 */
#include "base/result.h"

#include <gtest/gtest.h>

#include <memory>

namespace vessmark {
namespace {

// Fails on odd n: quarter(6) halves to 3 and then fails, while quarter(8) goes 4, then 2.
Result<int> half(int n) {
  if (n % 2 != 0) return Error("odd number");
  return n / 2;
}

Result<int> quarter(int n) {
  // An error returns from quarter at once, so the second half never runs.
  VM_TRY_ASSIGN(int h, half(n));
  VM_TRY_ASSIGN(int q, half(h));
  return q;
}

Result<void> check_even(int n) {
  // Drops half's value and passes on only its error.
  VM_TRY(half(n));
  return {};
}

TEST(Result, TryPropagatesTheFirstError) {
  struct Case { int input; bool ok; int value; const char* error; };
  const Case cases[] = {{8, true, 2, ""}, {6, false, 0, "odd number"}, {3, false, 0, "odd number"}};
  for (const auto& c : cases) {
    auto r = quarter(c.input);
    ASSERT_EQ(r.ok(), c.ok) << c.input;
    if (c.ok) EXPECT_EQ(*r, c.value);
    else EXPECT_EQ(r.error().message(), c.error);
  }
  EXPECT_TRUE(check_even(2).ok());
  EXPECT_EQ(check_even(1).error().message(), "odd number");
}

TEST(Result, HoldsMoveOnlyValues) {
  Result<std::unique_ptr<int>> r = std::make_unique<int>(7);
  ASSERT_TRUE(r.ok());
  auto p = std::move(r).value();
  EXPECT_EQ(*p, 7);
}

TEST(ResultDeathTest, ValueOfAnErrorEndsTheProcess) {
  Result<int> r = Error("boom");
  EXPECT_DEATH((void)r.value(), "boom");
}

// Asking a success for its error is a fault of the caller, whatever the
// value type: an empty error read as a failure's would hide it.
TEST(ResultDeathTest, ErrorOfAValueEndsTheProcess) {
  EXPECT_DEATH({ Result<int> r = 7; (void)r.error(); }, "error\\(\\) on a value");
  EXPECT_DEATH({ Result<int> r = 7; (void)std::move(r).error(); }, "error\\(\\) on a value");
}

TEST(ResultDeathTest, ErrorOfAVoidSuccessEndsTheProcess) {
  EXPECT_DEATH({ Result<void> r; (void)r.error(); }, "error\\(\\) on a value");
  EXPECT_DEATH({ Result<void> r; (void)std::move(r).error(); }, "error\\(\\) on a value");
}

}  // namespace
}  // namespace vessmark
