// Runner entry shared by every test folder. Window tests get an offscreen
// application object for the whole run; tests of logic a core one.
#include <gtest/gtest.h>

#include "support/TestScope.h"
#ifdef VKS_TEST_WIDGETS
#include "common/GuardedApplication.h"
using TestApplication = vks::GuardedApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TestApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  vks::test::installTestScopes();
  return RUN_ALL_TESTS();
}
