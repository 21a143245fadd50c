/*
 * Checks StateRegistry: manage keeps the first value registered for a type and refuses later ones,
 * try_get returns null for an unknown type, and get on one ends the process with the type's name.
 */
#include "framework/state.h"

#include <gtest/gtest.h>

namespace vessmark::framework {
namespace {

struct Counter {
  int value = 0;
};
struct NeverRegistered {};

TEST(StateRegistry, RegistersOnceAndLooksUpByType) {
  StateRegistry r;
  EXPECT_TRUE(r.manage(std::make_shared<Counter>(Counter{1})));
  EXPECT_FALSE(r.manage(std::make_shared<Counter>(Counter{2})));  // first one stays
  EXPECT_EQ(r.get<Counter>().value, 1);
  EXPECT_EQ(r.try_get<NeverRegistered>(), nullptr);
}

TEST(StateRegistryDeathTest, LookupOfUnregisteredStateEndsProcessNamingType) {
  StateRegistry r;
  EXPECT_DEATH(r.get<NeverRegistered>(), "vessmark::framework::\\(anonymous namespace\\)::NeverRegistered");
}

}  // namespace
}  // namespace vessmark::framework
