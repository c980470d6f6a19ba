# Builds instrumented for the sanitizers, chosen by the configure presets
# (asan, tsan, fuzz). VORBELUNE_SANITIZERS is a -fsanitize= list such as
# "address,undefined" or "thread"; empty for an ordinary build.
set(VORBELUNE_SANITIZERS "" CACHE STRING "Sanitizers to build with (-fsanitize= list), empty for none")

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
endif()
