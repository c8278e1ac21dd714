// An event handler that fails in a way it does not handle itself: the
// failure is named in a message, and the program ends.
#include <gtest/gtest.h>

#include <new>

#include "ProgramTest.h"
#include "camera/Form1.h"

namespace {

class RunHandlerTest : public ProgramTest<> {};

TEST_F(RunHandlerTest, AHandlerOutOfMemoryIsNamedAndTheProgramEnds) {
  RunUntilEnd([] { forms::Show<Form1>(); });
  ASSERT_NE(forms::Loaded<Form1>(), nullptr);
  bool after = false;
  forms::RunHandler([&] {
    throw std::bad_alloc();  // as new throws when no memory is left
    after = true;
  });
  EXPECT_FALSE(after);
  ASSERT_EQ(fake->messages.size(), 1u);
  EXPECT_EQ(fake->messages[0].text,
            "エラーが発生したため、終了します。\r予期しないエラーです（エラー番号： 7）");
  EXPECT_EQ(fake->messages[0].style, 48);
  EXPECT_EQ(fake->messages[0].title, "somorina");
  EXPECT_TRUE(fake->ended);
  EXPECT_EQ(forms::Loaded<Form1>(), nullptr) << "every window goes";
}

// The same for a numbered failure, which names its own cause.
TEST_F(RunHandlerTest, AnUnhandledFailureIsNamedByItsNumberAndTheProgramEnds) {
  forms::RunHandler([] { platform::Raise(platform::errDiskFull); });
  ASSERT_EQ(fake->messages.size(), 1u);
  EXPECT_EQ(fake->messages[0].text,
            "エラーが発生したため、終了します。\rディスクの空き容量が足りません（エラー番号： 61）");
  EXPECT_EQ(fake->messages[0].style, 48);
  EXPECT_TRUE(fake->ended);
}

// A handler that ends the program itself, or returns, shows nothing.
TEST_F(RunHandlerTest, AHandlerThatEndsOrReturnsShowsNothing) {
  int ran = 0;
  forms::RunHandler([&] { ++ran; });
  EXPECT_FALSE(fake->ended);
  forms::RunHandler([&] {
    ++ran;
    platform::CurrentDesktop().EndProgram();
  });
  EXPECT_EQ(ran, 2);
  EXPECT_TRUE(fake->ended);
  EXPECT_TRUE(fake->messages.empty());
}

}  // namespace
