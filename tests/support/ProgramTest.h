// The fixture of the window tests: every test starts as a fresh program, on
// a new platform double with an empty program folder of its own and the
// shared records as a start finds them, and leaves no window behind.
#pragma once

#include <gtest/gtest.h>

#include "FakePlatform.h"
#include "platform/Forms.h"
#include "shared/Shared.h"
#include "store/Catalogue.h"
#include "store/ProgramFolder.h"
#include "store/Settings.h"
#include "store/Text.h"

template <class Desktop = FakePlatform>
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { FreshProgram(); }
  void TearDown() override { forms::DestroyAll(); }

  // Starts over within a test: a new double, a new folder, fresh records.
  void FreshProgram() {
    fake = &Desktop::Install();
    AppSettings = {};
    SharedState = {};
  }

  Desktop* fake = nullptr;
};
