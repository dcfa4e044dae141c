// Console program: a TAB-separated text table to a TAB0 string table.
#include "converters/TableFiles.h"
#include "platform/startup.h"

#include <iostream>

int main(int argc, char** argv) {
  vks::platform::prepareProcess();
  using namespace vks::tables;
  const std::vector<std::string> args(argv + 1, argv + argc);
  const int code = RunOrvexCSV(args, ProgramFileName(argv[0]), std::cout);
  if (code != 0) WaitForInputLine();
  return code;
}
