# Asio and Beast are header-only. The cross compiler must see boost/ alone, never
# the rest of the host's /usr/include, so it gets a folder holding just a link to it.
find_path(BOOST_HEADERS boost/beast.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
if(CMAKE_CROSSCOMPILING)
  set(boost_only "${CMAKE_BINARY_DIR}/boost-headers")
  file(MAKE_DIRECTORY "${boost_only}")
  file(CREATE_LINK "${BOOST_HEADERS}/boost" "${boost_only}/boost" SYMBOLIC)
  set(BOOST_HEADERS "${boost_only}")
endif()

add_library(boost_headers INTERFACE)
target_include_directories(boost_headers SYSTEM INTERFACE "${BOOST_HEADERS}")
target_compile_definitions(boost_headers INTERFACE
  BOOST_ASIO_NO_DEPRECATED
  BOOST_BEAST_USE_STD_STRING_VIEW)
if(WIN32)
  target_compile_definitions(boost_headers INTERFACE _WIN32_WINNT=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX)
  target_link_libraries(boost_headers INTERFACE ws2_32 mswsock)
endif()
