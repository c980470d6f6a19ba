# Builds instrumented for the sanitizers, chosen by the configure presets
# (asan, tsan, fuzz). VORBELUNE_SANITIZERS is a -fsanitize= list such as
# "address,undefined" or "thread"; empty for an ordinary build. VORBELUNE_FUZZ
# builds the libFuzzer targets in fuzz/ (clang only) instead of the tests.
set(VORBELUNE_SANITIZERS "" CACHE STRING "Sanitizers to build with (-fsanitize= list), empty for none")
option(VORBELUNE_FUZZ "Build the libFuzzer targets in fuzz/ instead of the tests and benchmarks" OFF)

if(VORBELUNE_SANITIZERS)
  if(CMAKE_CROSSCOMPILING)
    message(FATAL_ERROR "sanitizer builds are native only")
  endif()
  # Every object, the program, the core, the tests and the fuzz targets alike;
  # Asio and Beast are header-only, so they are instrumented too. The first
  # error ends the run: an undefined-behaviour report that only printed a line
  # would let the test pass.
  add_compile_options(-fsanitize=${VORBELUNE_SANITIZERS} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${VORBELUNE_SANITIZERS})
  if(VORBELUNE_SANITIZERS MATCHES "undefined")
    # The vptr check reports every boost::system::system_error under
    # construction as an object of the wrong type (GCC 12, Boost 1.74), so an
    # error that Asio throws, such as having no descriptor left for an
    # io_context, would end the run with a false report.
    add_compile_options(-fno-sanitize=vptr)
    add_link_options(-fno-sanitize=vptr)
  endif()
  if(VORBELUNE_SANITIZERS MATCHES "thread" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # Asio's handler allocator uses std::atomic_thread_fence, which GCC warns
    # ThreadSanitizer does not model, once for every handler type: hundreds of
    # lines per file that say nothing about this code.
    add_compile_options(-Wno-tsan)
  endif()
endif()

if(VORBELUNE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "the fuzz targets need clang's libFuzzer (cmake --preset fuzz)")
  endif()
  # Coverage feedback from every object, the core's included; only the fuzz
  # targets link libFuzzer's own main.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
