// A second program for the tests of the single-instance rule and of ending
// processes by name.
//
//   InstancePeer.exe publish <title> <activation file>
//       publishes the title, prints "ready", appends "activated" to the file at
//       every activation request; reads commands from standard input:
//       "title <text>" publishes a new title (answers "retitled"), "find <title>"
//       looks for another instance (answers "found" or "none"), "quit" ends.
//   InstancePeer.exe find <title>
//       exit code 0 when another instance with that title was found, else 1.
#include "platform/instance.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "find" && argc > 2) return vks::instance::findRunningInstance(argv[2]) ? 0 : 1;
  if (mode != "publish" || argc < 4) {
    std::fprintf(stderr, "usage: InstancePeer.exe publish <title> <file> | find <title>\n");
    return 2;
  }
  const std::string activationFile = argv[3];
  vks::instance::setActivateHandler([activationFile] {
    std::ofstream(activationFile, std::ios::app) << "activated\n";
  });
  if (!vks::instance::publishTitle(argv[2])) return 3;
  std::cout << "ready" << std::endl;

  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    std::string line;
    if (!std::getline(std::cin, line) || line == "quit") {
      input.setEnabled(false);
      app.quit();
      return;
    }
    if (line.rfind("title ", 0) == 0 && vks::instance::publishTitle(line.substr(6)))
      std::cout << "retitled" << std::endl;
    if (line.rfind("find ", 0) == 0)
      std::cout << (vks::instance::findRunningInstance(line.substr(5)) ? "found" : "none") << std::endl;
  });
  int rc = app.exec();
  vks::instance::unpublish();
  return rc;
}
