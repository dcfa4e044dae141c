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

# vks_library(<target> <folder> [EXCLUDE names...])
# One static library from every .cpp of a source folder (not recursive).
function(vks_library target folder)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp ${folder}/*.h)
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "/${ex}$")
  endforeach()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
endfunction()

# vks_test(<target> <folder> libs...)
# One GoogleTest runner per test folder; every test case runs as its own CTest test.
function(vks_test target folder)
  file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE vks_testsupport ${ARGN} GTest::gtest)
  target_compile_definitions(${target} PRIVATE
    VKS_LAUNCHER_DIR="${VKS_LAUNCHER_DIR}"
    VKS_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endfunction()
