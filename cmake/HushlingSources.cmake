# Source lists, found by folder so that adding a file needs no CMake edit.
set(_root ${CMAKE_CURRENT_SOURCE_DIR})

file(GLOB_RECURSE HUSHLING_PRODUCT_SOURCES CONFIGURE_DEPENDS
    ${_root}/shell/*.cpp
    ${_root}/ara/*.cpp
    ${_root}/analysis/*.cpp
    ${_root}/render/*.cpp
    ${_root}/editor/*.cpp
    ${_root}/family/*.cpp
    ${_root}/arakit/*.cpp)
# The scripted host side of the ARA layer is for tests and tools only.
list(FILTER HUSHLING_PRODUCT_SOURCES EXCLUDE REGEX "/arakit/host/")

file(GLOB_RECURSE HUSHLING_HOST_SOURCES CONFIGURE_DEPENDS
    ${_root}/arakit/host/*.cpp
    ${_root}/demo/*.cpp
    ${_root}/tool/lib/*.cpp)

file(GLOB HUSHLING_TOOL_SOURCES CONFIGURE_DEPENDS ${_root}/tool/*.cpp)
