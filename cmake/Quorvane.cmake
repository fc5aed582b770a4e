# Shared build rules: warnings, sanitizers, and one helper per kind of target, so that
# every module, test, benchmark and fuzzer is declared the same way.

include(GoogleTest)

# Imported targets (GTest, Qt, FFmpeg...) are seen by every folder, whichever folder found them.
set(CMAKE_FIND_PACKAGE_TARGETS_GLOBAL ON)
find_package(GTest REQUIRED)

# Modules are found by folder; dependency order does not matter to CMake.
file(GLOB _qrvn_module_dirs RELATIVE ${PROJECT_SOURCE_DIR}/Sources ${PROJECT_SOURCE_DIR}/Sources/*)
set(QRVN_ALL_MODULES "")
foreach(dir IN LISTS _qrvn_module_dirs)
    if(EXISTS ${PROJECT_SOURCE_DIR}/Sources/${dir}/CMakeLists.txt)
        list(APPEND QRVN_ALL_MODULES ${dir})
    endif()
endforeach()

# Line tables are enough for backtraces and sanitizer reports; full debug info took about half
# of every compile. Build with CMAKE_BUILD_TYPE=Debug to step through locals.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(_qrvn_line_tables "-gline-tables-only")
else()
    set(_qrvn_line_tables "-g1")
endif()
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O2 ${_qrvn_line_tables} -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 ${_qrvn_line_tables} -DNDEBUG")

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

if(QRVN_SANITIZE)
    add_compile_options(-fsanitize=${QRVN_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${QRVN_SANITIZE})
endif()
if(QRVN_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "QRVN_FUZZ needs clang")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

find_package(Qt6 QUIET COMPONENTS Core Gui Widgets)

function(qrvn_target_defaults target)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    if(QRVN_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# qrvn_add_module(<Name> [QT] [LINKS ...] [PRIVATE_LINKS ...])
# A static library from every source file in the calling folder.
function(qrvn_add_module name)
    cmake_parse_arguments(A "QT" "" "LINKS;PRIVATE_LINKS" ${ARGN})
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.hpp
        ${CMAKE_CURRENT_SOURCE_DIR}/*.c ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    add_library(${name} STATIC ${srcs})
    add_library(Quorvane::${name} ALIAS ${name})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/Sources)
    target_link_libraries(${name} PUBLIC ${A_LINKS} PRIVATE ${A_PRIVATE_LINKS})
    if(A_QT)
        # Without the compiler's predefined macros moc skips the C++20 library headers it
        # cannot parse (<concepts>); it needs none of them.
        set_target_properties(${name} PROPERTIES AUTOMOC ON AUTOMOC_COMPILER_PREDEFINES OFF)
    endif()
    qrvn_target_defaults(${name})
endfunction()

# qrvn_add_test(<Target> KIND plain|qt|sound SOURCES ... [LINKS ...])
# plain: no Qt application. qt: a QApplication on the offscreen platform. sound: like qt, and
# needs the test sound server (scripts/sound-server), so it carries the "sound" label.
# Every test process runs with a private temporary HOME and XDG folders (see QRVNTestSupport).
function(qrvn_add_test name)
    cmake_parse_arguments(A "" "KIND" "SOURCES;LINKS" ${ARGN})
    if(NOT A_KIND)
        set(A_KIND plain)
    endif()
    add_executable(${name} ${A_SOURCES})
    if(A_KIND STREQUAL "plain")
        target_link_libraries(${name} PRIVATE QRVNTestSupport)
    else()
        target_link_libraries(${name} PRIVATE QRVNTestSupportQt)
        set_target_properties(${name} PROPERTIES AUTOMOC ON AUTOMOC_COMPILER_PREDEFINES OFF)
    endif()
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock ${A_LINKS})
    target_compile_definitions(${name} PRIVATE QRVN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    qrvn_target_defaults(${name})
    set(properties LABELS "${A_KIND}" TIMEOUT 300)
    if(A_KIND STREQUAL "sound")
        # One sound server for every test: tests that listen to a sink must not hear each other.
        list(APPEND properties RESOURCE_LOCK sound-server)
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES ${properties})
endfunction()

# qrvn_add_bench(<Target> SOURCES ... [LINKS ...])
function(qrvn_add_bench name)
    cmake_parse_arguments(A "" "" "SOURCES;LINKS" ${ARGN})
    find_package(benchmark REQUIRED)
    add_executable(${name} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE benchmark::benchmark ${A_LINKS})
    target_compile_definitions(${name} PRIVATE QRVN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    qrvn_target_defaults(${name})
    # scripts/bench runs every program in this folder.
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/benches)
endfunction()

# qrvn_add_fuzzer(<Target> SOURCES ... [LINKS ...]); only in the clang fuzz configuration.
function(qrvn_add_fuzzer name)
    cmake_parse_arguments(A "" "" "SOURCES;LINKS" ${ARGN})
    if(NOT QRVN_FUZZ)
        return()
    endif()
    add_executable(${name} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE ${A_LINKS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    qrvn_target_defaults(${name})
    # scripts/test runs every program in this folder briefly.
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
endfunction()
