// What the books of one run share, as a test hands them to the pipeline and
// the commit one by one: the settings, the report, the console (captured),
// the ledger of outputs, the committer and one worker's state.
#pragma once

#include <gtest/gtest.h>

#include "book/commit.h"
#include "book/pipeline.h"
#include "core/console.h"
#include "core/options.h"
#include "core/report.h"

namespace inkweave::test {

class OneRunFixture : public ::testing::Test {
 protected:
  OneRunFixture() : console_(Console::Capturing()) {}

  Console console_;
  Options options_;
  Report report_;
  OutputLedger outputs_;
  Committer committer_{options_, report_, console_, outputs_};
  BookWork work_;
};

}  // namespace inkweave::test
