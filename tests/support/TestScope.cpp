/*
 * Keeps one QObject per running test: a gtest listener creates it when each test starts and
 * deletes it when the test ends, and testScope hands it out, creating it if needed.
 */
#include "support/TestScope.h"

#include <gtest/gtest.h>

namespace vks::test {

namespace {

// Null between tests unless testScope was called.
QObject* current = nullptr;

class ScopePerTest : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { testScope(); }
  void OnTestEnd(const ::testing::TestInfo&) override {
    // Deleting it deletes its children and drops connections that use it as context.
    delete current;
    current = nullptr;
  }
};

}  // namespace

QObject* testScope() {
  // A call outside a test also creates one, which the next test end deletes.
  if (!current) current = new QObject;
  return current;
}

// gtest takes ownership of the appended listener.
void installTestScopes() { ::testing::UnitTest::GetInstance()->listeners().Append(new ScopePerTest); }

}  // namespace vks::test
