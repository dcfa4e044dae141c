# vks_program(<target> <output name> <output dir> sources...)
# A program of the suite, with its Windows file name, carrying its version in
# the ELF section .vks_version so that the version reader finds it.
function(vks_program target outname outdir)
  add_executable(${target} ${ARGN})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${outname}
    SUFFIX ""
    RUNTIME_OUTPUT_DIRECTORY ${outdir})
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.c)
  file(WRITE ${stamp}
    "__attribute__((used, section(\".vks_version\"))) const char vks_version[] = \"${VKS_VERSION}\";\n")
  target_sources(${target} PRIVATE ${stamp})
endfunction()

# vks_library(<target> sources...)
# One static library of the listed sources of the calling folder.
function(vks_library target)
  add_library(${target} STATIC ${ARGN})
  target_include_directories(${target} PUBLIC ${VKS_ROOT}/src)
endfunction()

# vks_test(<target> <folder> <main library> libs...)
# One GoogleTest runner per test folder; every test case runs as its own CTest
# test. The main library is vks_testmain (no widgets) or vks_testmain_gui.
function(vks_test target folder main)
  file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${main} vks_testsupport ${ARGN} GTest::gtest)
  target_compile_definitions(${target} PRIVATE
    VKS_LAUNCHER_DIR="${VKS_LAUNCHER_DIR}"
    VKS_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endfunction()

# vks_precompile(<target> [QT])
# Under clang (the fuzz build), the standard headers and, with QT, the Qt Core
# headers most sources of the target include, parsed once per target. Not
# under GCC: its precompiled header loses the silence of system headers for
# the late warnings (-Warray-bounds in std::string), and loading it costs more
# than it saves on this code.
function(vks_precompile target)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  cmake_parse_arguments(arg "QT" "" "" ${ARGN})
  set(headers <algorithm> <chrono> <cstdint> <cstdio> <cstdlib> <cstring> <filesystem> <fstream>
              <functional> <map> <memory> <optional> <set> <sstream> <stdexcept> <string> <string_view>
              <system_error> <utility> <vector>)
  if(arg_QT)
    list(APPEND headers <QCoreApplication> <QDir> <QElapsedTimer> <QObject> <QPointer> <QProcess>
                        <QScopeGuard> <QString> <QStringList> <QTimer>)
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
