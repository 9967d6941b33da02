# pig_library(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# Defines target pig_<name> with alias pig::<name>; headers live beside the sources and are
# included as "<name>/header.hpp" from src/.
set_property(GLOBAL PROPERTY PIG_EXPORTED_TARGETS "")

function(pig_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  # g++ 12 at -O2 reports -Wrestrict inside libstdc++'s own string concatenation (GCC bug 105329).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  if(PIG_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

function(pig_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(pig_${name} ${ARG_SOURCES})
  add_library(pig::${name} ALIAS pig_${name})
  set_target_properties(pig_${name} PROPERTIES EXPORT_NAME ${name} OUTPUT_NAME pig_${name}
                                                POSITION_INDEPENDENT_CODE ON)
  target_include_directories(pig_${name} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/pig>)
  target_link_libraries(pig_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  pig_warnings(pig_${name})
  set_property(GLOBAL APPEND PROPERTY PIG_EXPORTED_TARGETS pig_${name})
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  # A library's modules/ folder holds what only its loadable modules define: not for users.
  install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/pig/${rel}
          COMPONENT dev FILES_MATCHING PATTERN "*.hpp" PATTERN "modules" EXCLUDE)
endfunction()

# pig_module(<name> SOURCES ... [DEPS ...]): libpig_<name>.so, a module of ours that the game
# loads on first use (services/module_loader.hpp) so that the libraries it links (DEPS) are
# loaded only then. It links none of our static libraries: the few functions of the game it
# calls come from the program, which exports them (cmake/module_exports.list). Tests may link it.
set_property(GLOBAL PROPERTY PIG_MODULES "")
function(pig_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(pig_${name} SHARED ${ARG_SOURCES})
  set_target_properties(pig_${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${PIG_MODULE_BUILD_DIR})
  target_include_directories(pig_${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(pig_${name} PRIVATE ${ARG_DEPS})
  pig_warnings(pig_${name})
  install(TARGETS pig_${name} LIBRARY DESTINATION ${PIG_INSTALL_MODULEDIR} COMPONENT pig
          NAMELINK_SKIP)
  set_property(GLOBAL APPEND PROPERTY PIG_MODULES pig_${name})
endfunction()

# pig_executable(<name> SOURCES ... DEPS ...): an installed program.
function(pig_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_compile_definitions(${name} PRIVATE PIG_VERSION="${PROJECT_VERSION}")
  pig_warnings(${name})
  pig_component_of(${name} component)
  set(destination ${CMAKE_INSTALL_BINDIR})
  if(component STREQUAL "pig")
    set(destination ${PIG_INSTALL_GAMESDIR})
  endif()
  install(TARGETS ${name} RUNTIME DESTINATION ${destination} COMPONENT ${component})
  if(PIG_BUILD_TESTS)
    add_test(NAME ${name}.help COMMAND ${name} --help)
    add_test(NAME ${name}.version COMMAND ${name} --version)
    set_tests_properties(${name}.version PROPERTIES PASS_REGULAR_EXPRESSION "${PROJECT_VERSION}")
  endif()
endfunction()

# pig_test(<name> SOURCES ... DEPS ... [LABELS ...] [ENVIRONMENT VAR=value ...]): a GoogleTest
# executable registered with CTest.
function(pig_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  # The helpers every test may use: test_seed.hpp, test_wait.hpp.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_compile_definitions(${name} PRIVATE PIG_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             PIG_BINARY_DIR="${PROJECT_BINARY_DIR}")
  pig_warnings(${name})
  set(properties LABELS "${ARG_LABELS}")
  if(ARG_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()

# pig_soak_test(<name> TARGET <test executable> FILTER <gtest filter> [REPEAT <n>]): the
# randomised tests the filter picks, run `n` times (default 20), each time with a fresh random
# seed, under the `soak` label that the default test runs leave out.
function(pig_soak_test name)
  cmake_parse_arguments(ARG "" "TARGET;FILTER;REPEAT" "" ${ARGN})
  if(NOT ARG_REPEAT)
    set(ARG_REPEAT 20)
  endif()
  add_test(NAME ${name}
           COMMAND ${ARG_TARGET} --gtest_filter=${ARG_FILTER} --gtest_repeat=${ARG_REPEAT})
  set_tests_properties(${name} PROPERTIES LABELS soak ENVIRONMENT PIG_TEST_SEED=random
                                          TIMEOUT 3600)
endfunction()

function(pig_install_export)
  get_property(targets GLOBAL PROPERTY PIG_EXPORTED_TARGETS)
  if(NOT targets)
    return()
  endif()
  install(TARGETS ${targets} pig_asio EXPORT pigTargets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
  install(EXPORT pigTargets NAMESPACE pig:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/pig
          COMPONENT dev)
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/pigConfig.cmake.in
    ${PROJECT_BINARY_DIR}/pigConfig.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/pig)
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/pigConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/pigConfig.cmake ${PROJECT_BINARY_DIR}/pigConfigVersion.cmake
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/pig COMPONENT dev)
endfunction()

# Adds every child folder of the current folder that has a CMakeLists.txt, in name order.
function(pig_add_child_folders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# Collects into `out` every target that `target` links, directly or through others.
function(pig_linked_targets target out)
  set(seen "")
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo t)
    if(NOT TARGET ${t} OR t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(real ${t} ALIASED_TARGET)
    if(real)
      list(APPEND todo ${real})
      continue()
    endif()
    get_target_property(type ${t} TYPE)
    set(props INTERFACE_LINK_LIBRARIES)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      list(APPEND props LINK_LIBRARIES)
    endif()
    foreach(p IN LISTS props)
      get_target_property(libs ${t} ${p})
      foreach(l IN LISTS libs)
        # $<LINK_ONLY:x> from private dependencies of static libraries.
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" l "${l}")
        if(TARGET ${l})
          list(APPEND todo ${l})
        endif()
      endforeach()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# pig_forbid_links(<target> <library>...): a configure error when the target links one of them.
function(pig_forbid_links target)
  pig_linked_targets(${target} linked)
  foreach(lib IN LISTS ARGN)
    if(lib IN_LIST linked)
      message(FATAL_ERROR "${target} must not link ${lib} (it links: ${linked})")
    endif()
  endforeach()
endfunction()
