/*
 * Keeps one value per type in a registry and looks it up by that type. An optional lookup gives a
 * null pointer for an unregistered type, while a required one panics.
 */
#include "webview/state.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "panic/panic.h"

namespace vorlan::webview {
namespace {

struct ServerText {
  std::string text;
};

// Not movable, like a state kept behind its own mutex.
struct Guarded {
  // A mutex can be neither copied nor moved, so the registry has to construct this value in place.
  std::mutex mutex;
  int value = 7;
};

TEST(StateRegistry, FindsWhatWasRegisteredAndNothingElse) {
  StateRegistry states;
  states.emplace<ServerText>(ServerText{"https://app.example/"});
  states.emplace<Guarded>();

  ASSERT_NE(states.find<ServerText>(), nullptr);
  EXPECT_EQ(states.get<ServerText>().text, "https://app.example/");
  EXPECT_EQ(states.get<Guarded>().value, 7);
  EXPECT_EQ(states.find<int>(), nullptr);
}

TEST(StateRegistry, ValuesKeepTheirAddress) {
  StateRegistry states;
  // The reference must stay valid when more values are registered, because callers may hold on to
  // it.
  Guarded& first = states.emplace<Guarded>();
  states.emplace<ServerText>();
  first.value = 9;
  EXPECT_EQ(&states.get<Guarded>(), &first);
  EXPECT_EQ(states.get<Guarded>().value, 9);
}

TEST(StateRegistry, SecondValueOfATypePanicsAndKeepsTheFirst) {
  StateRegistry states;
  states.emplace<ServerText>(ServerText{"first"});
  EXPECT_THROW(states.emplace<ServerText>(ServerText{"second"}), Panic);
  EXPECT_EQ(states.get<ServerText>().text, "first");
}

TEST(StateRegistry, RequiredLookupOfAnUnregisteredTypePanics) {
  StateRegistry states;
  EXPECT_THROW(states.get<ServerText>(), Panic);
}

}  // namespace
}  // namespace vorlan::webview
