# Every third-party package the build uses, found once for the whole tree.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(tomlplusplus 3 REQUIRED)
find_package(CLI11 REQUIRED)
find_package(fmt 9 REQUIRED)
find_package(spdlog 1.10 REQUIRED)
find_package(GTest REQUIRED)
find_package(Boost 1.74 REQUIRED)
find_package(ICU 70 REQUIRED COMPONENTS uc)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(PQXX IMPORTED_TARGET libpqxx)
# Redis client of the room service's shared index (several nodes).
pkg_check_modules(HIREDIS REQUIRED IMPORTED_TARGET hiredis)
find_package(SDL2 CONFIG)
find_package(SDL2_image CONFIG)
find_package(SDL2_ttf CONFIG)
find_package(SDL2_mixer CONFIG)
if(PADLARK_BENCH)
  find_package(benchmark REQUIRED)
endif()

# Adds a GoogleTest executable and registers its cases with ctest.
# LABEL "unit" marks tests that run in-process without servers or a window
# (every test runs in both builds). WINDOW marks tests that open an SDL window:
# in the sanitizer build their leak check is off, because the system's GL
# driver keeps allocations it never frees and is unloaded before LeakSanitizer
# could name them (address and undefined-behaviour checks stay on).
function(padlark_add_test name)
  cmake_parse_arguments(T "WINDOW" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE PADLARK_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    PADLARK_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set(labels ${T_LABEL})
  if(NOT labels)
    set(labels integration)
  endif()
  set(environment "")
  if(T_WINDOW AND PADLARK_SANITIZE)
    set(environment ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
  endif()
  gtest_discover_tests(${name} PROPERTIES LABELS "${labels}" ${environment} DISCOVERY_TIMEOUT 60)
endfunction()

# Registers the cases of a backend test program a second time, run against a
# throwaway PostgreSQL server (names prefixed "postgresql."), so the whole
# backend suite runs on both stores. The server is started once per ctest run
# (scripts/throwaway-postgres for-tests) and stopped after the last case; when
# it cannot start, those cases are skipped and the start step says why.
function(padlark_test_on_postgresql name)
  if(NOT TARGET PkgConfig::PQXX)
    return()
  endif()
  set(dir ${CMAKE_BINARY_DIR}/postgresql-for-tests)
  get_property(defined GLOBAL PROPERTY PADLARK_POSTGRESQL_FIXTURE)
  if(NOT defined)
    set_property(GLOBAL PROPERTY PADLARK_POSTGRESQL_FIXTURE ON)
    add_test(NAME postgresql.start COMMAND ${CMAKE_SOURCE_DIR}/scripts/throwaway-postgres for-tests ${dir})
    add_test(NAME postgresql.stop COMMAND ${CMAKE_SOURCE_DIR}/scripts/throwaway-postgres stop ${dir})
    set_tests_properties(postgresql.start PROPERTIES FIXTURES_SETUP postgresql LABELS integration)
    set_tests_properties(postgresql.stop PROPERTIES FIXTURES_CLEANUP postgresql LABELS integration)
  endif()
  gtest_discover_tests(${name} TEST_PREFIX "postgresql."
    PROPERTIES LABELS integration ENVIRONMENT "PADLARK_TEST_POSTGRESQL_DIR=${dir}" FIXTURES_REQUIRED postgresql
               SKIP_REGULAR_EXPRESSION "PostgreSQL run skipped"
    DISCOVERY_TIMEOUT 60)
endfunction()
