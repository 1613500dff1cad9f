# Build settings and test helpers shared by every folder.

# Test names start with the tree they come from ("native.", "i686.", ...), so that
# one ctest run over all trees tells them apart.
if(NOT DEFINED KR905_TEST_PREFIX)
  if(WIN32)
    set(KR905_TEST_PREFIX "${CMAKE_SYSTEM_PROCESSOR}.")
  else()
    set(KR905_TEST_PREFIX "native.")
  endif()
endif()

# The driver kit's libraries and help file are built into one folder, so that a
# program there (a test, the monitor in the demo) finds each by its plain name.
set(KR905_DRIVER_KIT_DIR ${CMAKE_BINARY_DIR}/driver_kit)

option(KR905_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer (native only)" OFF)
# CI's trees (tools/build.sh, CMakePresets.json) turn every warning into an error.
option(KR905_WERROR "Treat compiler warnings as errors" OFF)

if(MSVC)
  add_compile_options(/W4 /permissive-)
  add_compile_definitions(_CRT_SECURE_NO_WARNINGS)
  if(KR905_WERROR)
    add_compile_options(/WX)
  endif()
else()
  add_compile_options(-Wall -Wextra -Wno-unused-parameter)
  if(KR905_WERROR)
    add_compile_options(-Werror)
  endif()
  # GCC 12 takes a read of the thread block through the fs/gs segment
  # (NtCurrentTeb) for a read of the null page and warns (-Warray-bounds); this
  # turns that guess off and leaves the check itself on.
  if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12)
    add_compile_options(--param=min-pagesize=0)
  endif()
endif()

if(WIN32)
  # The programs keep to the ANSI and explicit W entry points; no UNICODE switch.
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 WINVER=0x0601)
endif()

if(KR905_SANITIZE AND NOT WIN32)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# kr905_split_debug_info(target)
# Moves a mingw image's DWARF debug information into <image>.debug beside it (gdb
# finds it through the image's .gnu_debuglink). mingw keeps that information in
# sections of the image itself, and Wine reads an image whose sections are not
# page-aligned in the file into private memory: the monitor carried about 1.5 MiB
# of its own debug information in memory. (MSVC keeps it in a PDB anyway.)
function(kr905_split_debug_info target)
  if(MINGW AND CMAKE_OBJCOPY)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
      COMMAND ${CMAKE_OBJCOPY} --strip-debug --add-gnu-debuglink=$<TARGET_FILE:${target}>.debug
              $<TARGET_FILE:${target}>
      VERBATIM)
  endif()
endfunction()

# kr905_page_aligned_image(target)
# Lays a mingw image's sections out on page boundaries in the file as well, so that
# Wine maps them from the file (pages shared and dropped when unused) instead of
# reading the whole image into private memory, as it does with the default 512-byte
# file alignment. Windows maps either layout; only the file grows a little.
function(kr905_page_aligned_image target)
  if(MINGW)
    target_link_options(${target} PRIVATE -Wl,--file-alignment,4096)
  endif()
endfunction()

# kr905_add_wine_test(NAME name COMMAND target [args...] [WILL_FAIL] [GUI] [TIMEOUT seconds])
# A Win32 test program, run by ctest through the cross-compiling emulator (Wine).
# Wine tests run one at a time; GUI tests are labelled so the harness starts a display.
# The locks a Wine test holds: "wine", so that Wine tests run one at a time, and
# both fuzzer slots, so that no fuzzer runs beside one (a fuzzer keeps a core busy
# and would upset the Wine tests' timing). Fuzzers take one slot each
# (fuzz/CMakeLists.txt), so that two of them share the machine once the Wine tests
# are done. The names hold across the trees of one ctest run.
set(KR905_FUZZ_SLOTS kr905_fuzz_slot_a kr905_fuzz_slot_b)
set(KR905_WINE_LOCKS wine ${KR905_FUZZ_SLOTS})

# Exit status 77 is the harness's "skipped": a 32-bit test on a machine that runs no
# 32-bit code.
function(kr905_add_wine_test)
  cmake_parse_arguments(T "WILL_FAIL;GUI" "NAME;TIMEOUT" "COMMAND" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(test_name "${KR905_TEST_PREFIX}${T_NAME}")
  add_test(NAME ${test_name} COMMAND ${T_COMMAND})
  set(labels wine)
  if(T_GUI)
    list(APPEND labels gui)
  endif()
  set_tests_properties(${test_name} PROPERTIES
    RESOURCE_LOCK "${KR905_WINE_LOCKS}"
    TIMEOUT ${T_TIMEOUT}
    LABELS "${labels}"
    SKIP_RETURN_CODE 77
    WILL_FAIL ${T_WILL_FAIL})
endfunction()
