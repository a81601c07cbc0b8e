# Project-wide build helpers.
#
# Game libraries register their functions under guest addresses from static
# initialisers, so their objects must reach every binary even when nothing
# refers to them by name. They are object libraries (shared objects in the
# address-sanitized build, below); a binary links the whole
# closure of the game libraries it uses (orv_link_game) so that every
# registration is present.

set(ORV_WARNINGS -Wall -Wextra)

# Debug information stays beside each object (.dwo), so that the test, fuzz
# and bench programs, each linking most of the game, do not each carry a
# copy of it: their links write a tenth as much.
if(CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Debug)$")
  add_compile_options(-gsplit-dwarf)
  # GCC's tracking of each variable's place through the optimiser's passes
  # costs a fifth of a game file's compile and a third of a test file's;
  # without it the debug information keeps every type, function, line and
  # variable, with coarser places for variables in optimised code.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-fno-var-tracking-assignments)
  endif()
endif()
# lld links these large programs several times faster than the default
# linker; their debug sections go compressed and without the name index.
find_program(ORV_LLD NAMES ld.lld)
if(ORV_LLD)
  add_link_options(-fuse-ld=lld -Wl,--compress-debug-sections=zlib
                   -Wl,-T,${PROJECT_SOURCE_DIR}/cmake/drop_debug_name_index.ld)
endif()
# The standard library comes before the archives. Under C++20 every object
# instantiates the string members it uses; GoogleTest and the other system
# archives, built for an older standard, expect them from the shared
# standard library. Named last (the driver's default), such a reference is
# taken by whichever archive member happens to define one first, and that
# member drags in all it calls (the whole graphics layer, for one) into
# programs that never use it.
add_link_options(-lstdc++)
set(ORV_CODEGEN -fno-strict-aliasing -ffp-contract=off -fno-fast-math)
# GCC's late searches for side effects (which functions are pure, what a
# call may write) take an access whose base is the constant 0 for a null
# dereference, never reached, and skip the rest of its block. Loop
# optimisation writes accesses of that form (base 0, the whole address in
# an integer) once the base of guest memory is fixed over a loop, so a
# function storing into guest memory was taken as pure and its calls
# removed. With null dereferences not taken as impossible, neither search
# skips anything.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND ORV_CODEGEN -fno-delete-null-pointer-checks)
endif()

function(orv_common_flags target)
  target_compile_options(${target} PRIVATE ${ORV_WARNINGS} ${ORV_CODEGEN})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# Tests are debugged at the line, not the register: a test's own code is
# optimised lightly and carries line tables only. That halves the compile
# of the ~800 test files, the larger half of the build, while the game's
# code under test keeps the build's optimisation and debug information.
# With the standard library from a precompiled header, GCC 12 reports
# out-of-bounds copies inside std::string's own code wherever a test joins
# temporary strings (false alarms it keeps quiet without one); tests leave
# those checks to the sanitizer suite, the game's code keeps them.
function(orv_test_flags target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
      target_compile_options(${target} PRIVATE -O1)
      if(NOT CMAKE_CXX_FLAGS_RELWITHDEBINFO MATCHES "-g0")
        target_compile_options(${target} PRIVATE -g1)
      endif()
    endif()
    if(ORV_PCH)
      target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread
                                               -Wno-restrict)
    endif()
  endif()
endfunction()

# Precompiled headers (cmake/pch/): the standard library, fmt, spdlog and
# the kit's core headers and, for tests, GoogleTest, parsed once for the
# whole build instead of once in every file. Two anchor targets carry them;
# every library and test reuses one, so the anchors see the definitions
# every target sees: those of the libraries the kit's host layer links.
option(ORV_PCH "Precompile the common headers" ON)
set(ORV_PCH_DEFINING_LIBS PkgConfig::SPDLOG PkgConfig::FMT PkgConfig::TOMLPP PkgConfig::SDL2 Threads::Threads)

function(orv_define_pch_anchors)
  if(NOT ORV_PCH)
    return()
  endif()
  add_library(orv_pch_lib OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch/pch_anchor.cpp)
  orv_common_flags(orv_pch_lib)
  target_link_libraries(orv_pch_lib PRIVATE ${ORV_PCH_DEFINING_LIBS})
  target_precompile_headers(orv_pch_lib PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch/orv_pch_lib.h)
  # The header is compiled as the libraries that reuse it are.
  if(ORV_SHARED_LIBS)
    set_property(TARGET orv_pch_lib PROPERTY POSITION_INDEPENDENT_CODE ON)
  endif()
  if(ORV_BUILD_TESTS)
    add_library(orv_pch_test OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch/pch_anchor.cpp)
    orv_common_flags(orv_pch_test)
    target_link_libraries(orv_pch_test PRIVATE ${ORV_PCH_DEFINING_LIBS} GTest::gtest GTest::gmock)
    orv_test_flags(orv_pch_test)
    target_precompile_headers(orv_pch_test PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch/orv_pch_test.h)
  endif()
endfunction()

# A target that reuses the header is compiled with the definitions it was
# made with (spdlog's, for one), even when it does not use those libraries.
function(orv_use_pch target anchor)
  if(ORV_PCH)
    target_precompile_headers(${target} REUSE_FROM ${anchor})
    foreach(lib ${ORV_PCH_DEFINING_LIBS})
      target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:${lib},INTERFACE_COMPILE_DEFINITIONS>)
      target_compile_options(${target} PRIVATE $<TARGET_PROPERTY:${lib},INTERFACE_COMPILE_OPTIONS>)
    endforeach()
  endif()
endfunction()

if(ORV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ORV_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  # Coverage for libFuzzer everywhere; the fuzzer's own main only in the targets.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined
                      -fsanitize-coverage-ignorelist=${PROJECT_SOURCE_DIR}/fuzz/coverage_ignore.txt)
  add_link_options(-fsanitize=address,undefined)
endif()

if(ORV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # Under the sanitizers' instrumentation GCC 12 reports the standard
  # library's own regex states as maybe uninitialised (a false alarm); the
  # plain build keeps the check.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
endif()

if(ORV_SANITIZE_THREAD)
  if(ORV_SANITIZE OR ORV_FUZZ)
    message(FATAL_ERROR "ORV_SANITIZE_THREAD cannot be combined with the address sanitizer")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# The address-sanitized build makes every library a shared object: its
# instrumented code is several times the size of the plain build's, and the
# ~170 test programs, each linking most of the game, would otherwise carry a
# copy of it each (tens of GB). Registrations still run: a program loads
# every library it links (no --as-needed), and each runs its initialisers.
if(ORV_SANITIZE)
  set(_orv_shared_default ON)
else()
  set(_orv_shared_default OFF)
endif()
option(ORV_SHARED_LIBS "Build the libraries as shared objects (the default of the sanitized build)"
       ${_orv_shared_default})
if(ORV_SHARED_LIBS)
  add_link_options(LINKER:--no-as-needed)
  set(ORV_LIBRARY_TYPE SHARED)
  set(ORV_GAME_LIBRARY_TYPE SHARED)
else()
  set(ORV_LIBRARY_TYPE STATIC)
  set(ORV_GAME_LIBRARY_TYPE OBJECT)
endif()

# Links a library to its dependencies. Some of the project's libraries call
# each other (the GPU layer and its shader layers), which shared objects
# cannot link as a cycle; so in that build a library names the project's
# libraries it uses only for its programs to link (their undefined symbols
# resolve when a program loads them all). An outside static library
# (glslang, SPIRV-Cross, GoogleTest) is linked only into the library that
# names it, so that a program holds one copy of it; its users take its
# headers and definitions.
# Which name is which is known once every library is declared
# (_orv_finish_shared_libraries).
function(_orv_link_deps name)
  if(NOT ORV_SHARED_LIBS)
    target_link_libraries(${name} PUBLIC ${ARGN})
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY ORV_SHARED_LIBRARIES ${name})
  set_property(GLOBAL APPEND PROPERTY ORV_DEPS_${name} ${ARGN})
endfunction()

function(_orv_finish_shared_libraries)
  get_property(libs GLOBAL PROPERTY ORV_SHARED_LIBRARIES)
  list(REMOVE_DUPLICATES libs)
  foreach(lib ${libs})
    get_property(deps GLOBAL PROPERTY ORV_DEPS_${lib})
    foreach(dep ${deps})
      set(imported TRUE)
      if(TARGET ${dep})
        get_target_property(imported ${dep} IMPORTED)
      endif()
      set(static FALSE)
      if(TARGET ${dep})
        get_target_property(type ${dep} TYPE)
        if(type STREQUAL "STATIC_LIBRARY")
          set(static TRUE)
        endif()
      elseif(dep MATCHES "\\.a$")
        set(static TRUE)
      endif()
      if(dep STREQUAL "GTest::gtest" OR dep STREQUAL "GTest::gmock")
        target_link_libraries(${lib} INTERFACE orv_gtest)
      elseif(NOT imported)
        target_link_libraries(${lib} INTERFACE ${dep})
      elseif(NOT static)
        target_link_libraries(${lib} PUBLIC ${dep})
      else()
        target_link_libraries(${lib} PRIVATE ${dep})
        if(TARGET ${dep})
          target_include_directories(${lib} SYSTEM INTERFACE $<TARGET_PROPERTY:${dep},INTERFACE_INCLUDE_DIRECTORIES>)
          target_compile_definitions(${lib} INTERFACE $<TARGET_PROPERTY:${dep},INTERFACE_COMPILE_DEFINITIONS>)
          target_compile_options(${lib} INTERFACE $<TARGET_PROPERTY:${dep},INTERFACE_COMPILE_OPTIONS>)
        endif()
      endif()
    endforeach()
  endforeach()
  # A library is compiled with what the libraries it uses ask of their users.
  foreach(lib ${libs})
    set(seen "")
    get_property(queue GLOBAL PROPERTY ORV_DEPS_${lib})
    while(queue)
      list(POP_FRONT queue l)
      if(l IN_LIST seen OR NOT TARGET ${l})
        continue()
      endif()
      list(APPEND seen ${l})
      get_target_property(imported ${l} IMPORTED)
      if(imported)
        target_include_directories(${lib} SYSTEM PRIVATE $<TARGET_PROPERTY:${l},INTERFACE_INCLUDE_DIRECTORIES>)
        target_compile_definitions(${lib} PRIVATE $<TARGET_PROPERTY:${l},INTERFACE_COMPILE_DEFINITIONS>)
        target_compile_options(${lib} PRIVATE $<TARGET_PROPERTY:${l},INTERFACE_COMPILE_OPTIONS>)
        continue()
      endif()
      foreach(use INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS)
        get_target_property(v ${l} INTERFACE_${use})
        if(v)
          set_property(TARGET ${lib} APPEND PROPERTY ${use} ${v})
        endif()
      endforeach()
      get_property(d GLOBAL PROPERTY ORV_DEPS_${l})
      list(APPEND queue ${d})
    endwhile()
  endforeach()
endfunction()

# GoogleTest comes as static archives; in the shared build its code lives in
# one shared object, so that the test support libraries and the programs
# share one copy of its state (flags, the test registry).
function(orv_define_shared_gtest)
  if(ORV_SHARED_LIBS)
    add_library(orv_gtest SHARED ${PROJECT_SOURCE_DIR}/cmake/pch/pch_anchor.cpp)
    target_link_libraries(orv_gtest PRIVATE -Wl,--whole-archive $<TARGET_FILE:GTest::gmock>
                          $<TARGET_FILE:GTest::gtest> -Wl,--no-whole-archive Threads::Threads)
    foreach(use INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS)
      set_property(TARGET orv_gtest APPEND PROPERTY INTERFACE_${use} $<TARGET_PROPERTY:GTest::gmock,INTERFACE_${use}>)
    endforeach()
  endif()
endfunction()

# orv_library(name SOURCES ... DEPS ...): an ordinary library (kit,
# platform, shared support).
function(orv_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} ${ORV_LIBRARY_TYPE} ${A_SOURCES})
  orv_common_flags(${name})
  orv_use_pch(${name} orv_pch_lib)
  if(A_DEPS)
    _orv_link_deps(${name} ${A_DEPS})
  endif()
endfunction()

# orv_game_library(name SOURCES ... DEPS ... [GAME_DEPS ...]): a library of
# game code. GAME_DEPS are other game libraries.
function(orv_game_library name)
  _orv_add_game_library(${name} ORV_GAME_LIBRARIES ${ARGN})
endfunction()

# orv_game_support_library(name SOURCES ... DEPS ... GAME_DEPS ...): game
# code that only tests use (several session machines in one guest memory,
# the debug drawer's lines read back). It links like a game library but is
# not one of "ALL": the program never takes it.
function(orv_game_support_library name)
  _orv_add_game_library(${name} ORV_GAME_SUPPORT_LIBRARIES ${ARGN})
endfunction()

# Both kinds of game library; `list` is the global list the library joins.
function(_orv_add_game_library name list)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;GAME_DEPS" ${ARGN})
  add_library(${name} ${ORV_GAME_LIBRARY_TYPE} ${A_SOURCES})
  orv_common_flags(${name})
  orv_use_pch(${name} orv_pch_lib)
  _orv_link_deps(${name} ${A_DEPS} ${A_GAME_DEPS})
  set_property(GLOBAL PROPERTY ORV_GAME_DEPS_${name} "${A_GAME_DEPS}")
  set_property(GLOBAL PROPERTY ORV_OTHER_DEPS_${name} "${A_DEPS}")
  set_property(GLOBAL APPEND PROPERTY ${list} ${name})
endfunction()

function(_orv_game_closure out)
  set(result "")
  set(queue ${ARGN})
  while(queue)
    list(POP_FRONT queue lib)
    if(lib IN_LIST result)
      continue()
    endif()
    list(APPEND result ${lib})
    get_property(deps GLOBAL PROPERTY ORV_GAME_DEPS_${lib})
    list(APPEND queue ${deps})
  endwhile()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# orv_link_game(target lib...): links the game libraries and every game
# library they depend on, objects included.
function(orv_link_game target)
  _orv_game_closure(closure ${ARGN})
  target_link_libraries(${target} PRIVATE ${closure})
endfunction()

# orv_test(name SOURCES ... DEPS ... [GAME_DEPS ...] [GUEST_CALLS ...] [LONG]):
# one test binary for a folder, registered with CTest. GAME_DEPS are the game
# libraries whose headers the test's files include; GUEST_CALLS the game
# libraries whose functions it reaches only through their guest addresses. LONG marks a binary whose tests run
# for tens of seconds each (whole runs of the title): CTest starts them
# first, so that they do not stand alone at the end of a parallel run (a
# fresh build folder has no timings of earlier runs to order by).
function(orv_test name)
  if(NOT ORV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "LONG" "" "SOURCES;DEPS;GAME_DEPS;GUEST_CALLS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  orv_common_flags(${name})
  orv_use_pch(${name} orv_pch_test)
  orv_test_flags(${name})
  if(ORV_SHARED_LIBS)
    # gtest_main by its file: its target would link a second GoogleTest.
    target_link_libraries(${name} PRIVATE ${A_DEPS} orv_gtest $<TARGET_FILE:GTest::gtest_main>)
  else()
    target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  endif()
  set_property(GLOBAL APPEND PROPERTY ORV_ALL_TESTS ${name})
  set_property(GLOBAL PROPERTY ORV_OTHER_DEPS_${name} "${A_DEPS}")
  set_property(GLOBAL PROPERTY ORV_GUEST_CALLS_${name} "${A_GUEST_CALLS}")
  if(A_GAME_DEPS OR A_GUEST_CALLS)
    set_property(GLOBAL APPEND PROPERTY ORV_PENDING_TESTS ${name})
    set_property(GLOBAL PROPERTY ORV_TEST_GAME_DEPS_${name} "${A_GAME_DEPS}")
  endif()
  set(cost 0)
  if(A_LONG)
    set(cost 1000)
  endif()
  # One variable a property: the discovery script splits a list into
  # separate arguments, so a second variable in ENVIRONMENT was dropped.
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES COST ${cost} ENVIRONMENT "SDL_VIDEODRIVER=dummy" ENVIRONMENT_MODIFICATION "SDL_AUDIODRIVER=set:dummy"
    TEST_PREFIX "${name}.")
endfunction()

# Game closures are linked once every folder has declared its libraries.
function(orv_finish_tests)
  if(ORV_SHARED_LIBS)
    _orv_finish_shared_libraries()
  endif()
  get_property(tests GLOBAL PROPERTY ORV_PENDING_TESTS)
  foreach(t ${tests})
    get_property(deps GLOBAL PROPERTY ORV_TEST_GAME_DEPS_${t})
    get_property(calls GLOBAL PROPERTY ORV_GUEST_CALLS_${t})
    orv_link_game(${t} ${deps} ${calls})
  endforeach()
  get_property(exes GLOBAL PROPERTY ORV_PENDING_EXES)
  get_property(all_game GLOBAL PROPERTY ORV_GAME_LIBRARIES)
  foreach(e ${exes})
    get_property(deps GLOBAL PROPERTY ORV_EXE_GAME_DEPS_${e})
    if("ALL" IN_LIST deps)
      set(deps ${all_game})
    endif()
    if(deps)
      orv_link_game(${e} ${deps})
    endif()
  endforeach()
  _orv_write_link_graph()
endfunction()

# The build graph as the include check reads it (tools/concepts): each game
# library, test-support library, test and program with its folder, its
# compiled files, the game libraries it names and, for a test, those it
# reaches by guest address.
function(_orv_write_link_graph)
  set(out "")
  foreach(kind library support test program)
    if(kind STREQUAL "library")
      get_property(targets GLOBAL PROPERTY ORV_GAME_LIBRARIES)
    elseif(kind STREQUAL "support")
      get_property(targets GLOBAL PROPERTY ORV_GAME_SUPPORT_LIBRARIES)
    elseif(kind STREQUAL "test")
      get_property(targets GLOBAL PROPERTY ORV_ALL_TESTS)
    else()
      get_property(targets GLOBAL PROPERTY ORV_ALL_EXES)
    endif()
    foreach(t ${targets})
      if(kind STREQUAL "library" OR kind STREQUAL "support")
        get_property(links GLOBAL PROPERTY ORV_GAME_DEPS_${t})
      elseif(kind STREQUAL "test")
        get_property(links GLOBAL PROPERTY ORV_TEST_GAME_DEPS_${t})
      else()
        get_property(links GLOBAL PROPERTY ORV_EXE_GAME_DEPS_${t})
      endif()
      get_property(others GLOBAL PROPERTY ORV_OTHER_DEPS_${t})
      get_target_property(dir ${t} SOURCE_DIR)
      get_target_property(sources ${t} SOURCES)
      file(RELATIVE_PATH rel_dir ${PROJECT_SOURCE_DIR} ${dir})
      string(APPEND out "${kind} ${t} ${rel_dir}\n")
      foreach(src ${sources})
        get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${dir})
        file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${abs})
        string(APPEND out "source ${rel}\n")
      endforeach()
      foreach(l ${links})
        string(APPEND out "link ${l}\n")
      endforeach()
      foreach(d ${others})
        string(APPEND out "dep ${d}\n")
      endforeach()
      if(kind STREQUAL "test")
        get_property(calls GLOBAL PROPERTY ORV_GUEST_CALLS_${t})
        foreach(c ${calls})
          string(APPEND out "call ${c}\n")
        endforeach()
      endif()
    endforeach()
  endforeach()
  file(WRITE ${PROJECT_BINARY_DIR}/game_link_graph.txt "${out}")
endfunction()

# orv_executable(name SOURCES ... DEPS ... [GAME_DEPS ...])
function(orv_executable name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;GAME_DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  orv_common_flags(${name})
  orv_use_pch(${name} orv_pch_lib)
  # The header is compiled as position-independent code for the shared
  # objects; a program reusing it is compiled with the same flag (the
  # property would give programs -fPIE, which the header refuses).
  if(ORV_SHARED_LIBS AND ORV_PCH)
    target_compile_options(${name} PRIVATE -fPIC)
  endif()
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  set_property(GLOBAL APPEND PROPERTY ORV_ALL_EXES ${name})
  set_property(GLOBAL PROPERTY ORV_OTHER_DEPS_${name} "${A_DEPS}")
  if(A_GAME_DEPS)
    set_property(GLOBAL APPEND PROPERTY ORV_PENDING_EXES ${name})
    set_property(GLOBAL PROPERTY ORV_EXE_GAME_DEPS_${name} "${A_GAME_DEPS}")
  endif()
endfunction()
