# One static library per folder (or per list of folders): every .cpp under the given
# folders belongs to the library, except *_test.cpp, which go to the library's one test
# executable. FILES names files instead of folders, for a folder split into libraries.
#
#   brivane_library(NAME brivane_base DIRS src/json src/runtime LINK ... TEST_LINK ...)
function(brivane_library)
  cmake_parse_arguments(ARG "" "NAME" "DIRS;FILES;EXCLUDE;LINK;TEST_LINK;PCH" ${ARGN})
  set(sources)
  set(tests)
  foreach(file IN LISTS ARG_FILES)
    list(APPEND sources ${CMAKE_CURRENT_SOURCE_DIR}/${file})
  endforeach()
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  foreach(pattern IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()
  set(tests ${sources})
  list(FILTER tests INCLUDE REGEX "_test\\.cpp$")
  list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
  # Fixtures and fake programs that tests build live in testdata/ and never join the library.
  list(FILTER sources EXCLUDE REGEX "/testdata/")
  list(FILTER tests EXCLUDE REGEX "/testdata/")

  if(sources)
    add_library(${ARG_NAME} STATIC ${sources})
    target_link_libraries(${ARG_NAME} PUBLIC ${ARG_LINK})
    if(ARG_PCH)
      target_precompile_headers(${ARG_NAME} PRIVATE ${ARG_PCH})
    endif()
  else()
    # A folder whose code is headers only so far.
    add_library(${ARG_NAME} INTERFACE)
    target_link_libraries(${ARG_NAME} INTERFACE ${ARG_LINK})
  endif()

  if(BRIVANE_BUILD_TESTS AND tests)
    add_executable(${ARG_NAME}_tests ${tests})
    target_link_libraries(${ARG_NAME}_tests PRIVATE ${ARG_NAME} ${ARG_TEST_LINK} GTest::gmock GTest::gtest_main)
    target_compile_definitions(${ARG_NAME}_tests PRIVATE
      BRIVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}" BRIVANE_BINARY_DIR="${CMAKE_BINARY_DIR}")
    if(ARG_PCH)
      target_precompile_headers(${ARG_NAME}_tests PRIVATE ${ARG_PCH})
    endif()
    # Each test is labelled with its executable, so that a run can pick executables
    # (the tsan preset runs a few).
    gtest_discover_tests(${ARG_NAME}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 300 LABELS ${ARG_NAME}_tests)
  endif()
endfunction()
