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
# The sanitizer builds optimise less: -O1 is what the sanitizers are tuned for, keeps their reports
# readable, and compiles in less time.
set(_qrvn_optimise "-O2")
if(QRVN_SANITIZE)
    set(_qrvn_optimise "-O1")
endif()
set(CMAKE_C_FLAGS_RELWITHDEBINFO "${_qrvn_optimise} ${_qrvn_line_tables} -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "${_qrvn_optimise} ${_qrvn_line_tables} -DNDEBUG")

# The linker: lld links the application and the test programs in well under half the time of
# GNU ld (99 programs: 105 s of CPU against 272 s), gold nearly as fast where lld is missing.
include(CheckLinkerFlag)
set(QRVN_LINKER "" CACHE STRING "Linker for -fuse-ld (lld, gold, bfd); empty takes lld, else gold, else the default")
set(_qrvn_linker "${QRVN_LINKER}")
if(NOT _qrvn_linker)
    foreach(candidate lld gold)
        check_linker_flag(CXX "-fuse-ld=${candidate}" QRVN_LINKER_${candidate}_WORKS)
        if(QRVN_LINKER_${candidate}_WORKS)
            set(_qrvn_linker ${candidate})
            break()
        endif()
    endforeach()
endif()
if(_qrvn_linker)
    add_link_options(-fuse-ld=${_qrvn_linker})
endif()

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

# Precompiled headers. The library headers that most files of a kind include (the standard
# library, nlohmann-json, GoogleTest, Qt) are compiled once per kind and reused by every target
# of that kind, which takes the largest share off a cold build. Only library headers go in,
# never our own, so our warnings stay as they are. A target that reuses a precompiled header
# must be compiled as its owner: the same options, PIC or PIE, and no macro of the owner's
# missing or different (g++ refuses it otherwise, -Winvalid-pch makes that an error).
if(QRVN_PCH)
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        # Without a timestamp a cached header is as good as a fresh one (ccache, new clones).
        list(APPEND CMAKE_CXX_COMPILE_OPTIONS_CREATE_PCH -Xclang -fno-pch-timestamp)
    endif()
endif()
set(_qrvn_pch_std <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <filesystem> <functional>
    <limits> <map> <memory> <mutex> <optional> <set> <stdexcept> <string> <string_view> <thread>
    <utility> <variant> <vector>)
set(_qrvn_pch_json <nlohmann/json.hpp>)
set(_qrvn_pch_qt <QByteArray> <QColor> <QImage> <QObject> <QPainter> <QPointer> <QString>)
set(_qrvn_pch_gtest <gtest/gtest.h> <gmock/gmock.h>)
# With precompiled headers, test programs are compiled as PIC, not PIE, whether they link Qt
# (which asks for -fPIC) or not, so that one precompiled header serves all of them.
set(_qrvn_test_pic "")
if(QRVN_PCH)
    set(_qrvn_test_pic -fPIC)
endif()

# The owner of one kind of precompiled header: a target of a single empty file, compiled as
# the targets that reuse it are.
function(_qrvn_pch_owner owner type)
    cmake_parse_arguments(A "" "" "HEADERS;LINKS;DEFINITIONS" ${ARGN})
    set(source ${CMAKE_BINARY_DIR}/precompiled/${owner}.cpp)
    if(type STREQUAL "EXECUTABLE")
        file(CONFIGURE OUTPUT ${source} CONTENT "int main() { return 0; }\n")
        add_executable(${owner} EXCLUDE_FROM_ALL ${source})
        target_compile_options(${owner} PRIVATE ${_qrvn_test_pic})
    else()
        file(CONFIGURE OUTPUT ${source} CONTENT "// The precompiled header's own file.\n")
        add_library(${owner} STATIC EXCLUDE_FROM_ALL ${source})
    endif()
    target_link_libraries(${owner} PRIVATE ${A_LINKS})
    target_compile_definitions(${owner} PRIVATE ${A_DEFINITIONS})
    target_precompile_headers(${owner} PRIVATE ${A_HEADERS})
    qrvn_target_defaults(${owner})
endfunction()

# qrvn_precompile(<target> <kind>): kind std (the standard library), core (and JSON), qt (and Qt
# Core and Gui), test or qttest (core and GoogleTest; qttest also Qt Core, Gui and Widgets).
function(qrvn_precompile target kind)
    if(NOT QRVN_PCH)
        return()
    endif()
    set(owner QRVNPrecompiled_${kind})
    if(NOT TARGET ${owner})
        if(kind STREQUAL "std")
            _qrvn_pch_owner(${owner} LIBRARY HEADERS ${_qrvn_pch_std})
        elseif(kind STREQUAL "core")
            _qrvn_pch_owner(${owner} LIBRARY HEADERS ${_qrvn_pch_std} ${_qrvn_pch_json})
        elseif(kind STREQUAL "qt")
            _qrvn_pch_owner(${owner} LIBRARY HEADERS ${_qrvn_pch_std} ${_qrvn_pch_json} ${_qrvn_pch_qt}
                LINKS Qt6::Core Qt6::Gui)
        elseif(kind STREQUAL "test")
            _qrvn_pch_owner(${owner} EXECUTABLE HEADERS ${_qrvn_pch_std} ${_qrvn_pch_json} ${_qrvn_pch_gtest}
                LINKS QRVNTestSupport GTest::gtest GTest::gmock
                DEFINITIONS QRVN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
        elseif(kind STREQUAL "qttest")
            _qrvn_pch_owner(${owner} EXECUTABLE
                HEADERS ${_qrvn_pch_std} ${_qrvn_pch_json} ${_qrvn_pch_gtest} ${_qrvn_pch_qt} <QWidget>
                LINKS QRVNTestSupportQt GTest::gtest GTest::gmock
                DEFINITIONS QRVN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
        else()
            message(FATAL_ERROR "qrvn_precompile: no kind ${kind}")
        endif()
    endif()
    target_precompile_headers(${target} REUSE_FROM ${owner})
endfunction()

# A library or program compiled several files at a time as one unit: the headers its files share
# (the standard library, Qt, the records) are read and instantiated once per unit. Its files must
# then not clash: helpers in anonymous namespaces get names of their own file.
function(qrvn_unity target)
    if(QRVN_UNITY_MODULES)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QRVN_UNITY_MODULE_BATCH_SIZE})
    endif()
endfunction()

function(qrvn_target_defaults target)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    if(QRVN_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# qrvn_add_module(<Name> [QT] [PRECOMPILE std|core|qt] [LINKS ...] [PRIVATE_LINKS ...])
# A static library from every source file in the calling folder. PRECOMPILE names the kind of
# precompiled header it reuses (see qrvn_precompile); a QT module takes qt.
function(qrvn_add_module name)
    cmake_parse_arguments(A "QT;NO_UNITY" "PRECOMPILE" "LINKS;PRIVATE_LINKS" ${ARGN})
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
        if(NOT A_PRECOMPILE)
            set(A_PRECOMPILE qt)
        endif()
    endif()
    if(NOT A_NO_UNITY)
        qrvn_unity(${name})
    endif()
    qrvn_target_defaults(${name})
    if(A_PRECOMPILE)
        qrvn_precompile(${name} ${A_PRECOMPILE})
    endif()
endfunction()

# qrvn_add_test(<Target> KIND plain|qt|sound [UNITY] SOURCES ... [LINKS ...])
# plain: no Qt application. qt: a QApplication on the offscreen platform. sound: like qt, and
# needs the test sound server (scripts/sound-server), so it carries the "sound" label.
# Every test process runs with a private temporary HOME and XDG folders (see QRVNTestSupport).
function(qrvn_add_test name)
    cmake_parse_arguments(A "UNITY" "KIND" "SOURCES;LINKS" ${ARGN})
    if(NOT A_KIND)
        set(A_KIND plain)
    endif()
    add_executable(${name} ${A_SOURCES})
    if(A_UNITY AND QRVN_UNITY_TESTS)
        # The test files of one program compiled a few at a time as one unit: their shared
        # headers (GoogleTest, Qt, the app model) are read and instantiated once per batch.
        set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QRVN_UNITY_BATCH_SIZE})
    endif()
    if(A_KIND STREQUAL "plain")
        target_link_libraries(${name} PRIVATE QRVNTestSupport)
    else()
        target_link_libraries(${name} PRIVATE QRVNTestSupportQt)
        set_target_properties(${name} PROPERTIES AUTOMOC ON AUTOMOC_COMPILER_PREDEFINES OFF)
    endif()
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock ${A_LINKS})
    target_compile_definitions(${name} PRIVATE QRVN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    target_compile_options(${name} PRIVATE ${_qrvn_test_pic})
    qrvn_target_defaults(${name})
    if(A_KIND STREQUAL "plain")
        qrvn_precompile(${name} test)
    else()
        qrvn_precompile(${name} qttest)
    endif()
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
    # The tests' header-only helpers (QRVNTestSupport/ProcessStatus.hpp) serve benchmarks too.
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/Tests)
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
