// Stand-in for the outside tool that turns a TAB0 table into its ini form.
#include "converters/TableFiles.h"
#include "standins/IniForm.h"
#include "platform/startup.h"

#include <iostream>

int main(int argc, char** argv) {
  vks::platform::prepareProcess();
  const std::vector<std::string> args(argv + 1, argv + argc);
  return vks::standins::RunPellwick(args, vks::tables::ProgramFileName(argv[0]), std::cout);
}
