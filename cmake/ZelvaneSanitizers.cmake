# ZELVANE_SANITIZER builds everything with a sanitizer: "address" is
# AddressSanitizer with UndefinedBehaviorSanitizer (every finding ends the
# program), "thread" is ThreadSanitizer; empty (the default) is none.
# scripts/test-asan.sh and scripts/test-tsan.sh build and run the unit tests so.
set(ZELVANE_SANITIZER "" CACHE STRING "Sanitizer build: address (with undefined behaviour), thread, or empty")
set_property(CACHE ZELVANE_SANITIZER PROPERTY STRINGS "" address thread)

if(ZELVANE_SANITIZER STREQUAL "address")
  set(zelvane_sanitizer_flags
    -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all -fno-omit-frame-pointer)
elseif(ZELVANE_SANITIZER STREQUAL "thread")
  set(zelvane_sanitizer_flags -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT ZELVANE_SANITIZER STREQUAL "")
  message(FATAL_ERROR "ZELVANE_SANITIZER is \"address\", \"thread\" or empty, not \"${ZELVANE_SANITIZER}\"")
endif()
add_link_options(${zelvane_sanitizer_flags})
# Shared libraries resolve every symbol when they are linked, but in a Clang
# sanitizer build: there the sanitizer's runtime lives in the program that
# loads them.
if(zelvane_sanitizer_flags AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(ZELVANE_SHARED_LIBRARY_LINK_OPTIONS "")
else()
  set(ZELVANE_SHARED_LIBRARY_LINK_OPTIONS -Wl,--no-undefined)
endif()
if(zelvane_sanitizer_flags)
  # A sanitized build finds faults, it is not shipped: -O1 with line tables only
  # halves its compile time and still gives stacks with file and line.
  list(APPEND zelvane_sanitizer_flags -O1 -g1)
endif()
add_compile_options(${zelvane_sanitizer_flags})
