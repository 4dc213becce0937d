# Source lists, found by folder so that adding a file needs no CMake edit.
set(_root ${CMAKE_CURRENT_SOURCE_DIR})

file(GLOB_RECURSE HUSHLING_PRODUCT_SOURCES CONFIGURE_DEPENDS
    ${_root}/shell/*.cpp
    ${_root}/ara/*.cpp
    ${_root}/analysis/*.cpp
    ${_root}/render/*.cpp
    ${_root}/editor/*.cpp
    ${_root}/family/*.cpp)

file(GLOB_RECURSE HUSHLING_HOST_SOURCES CONFIGURE_DEPENDS
    ${_root}/host/*.cpp
    ${_root}/demo/*.cpp
    ${_root}/tool/lib/*.cpp
    ${_root}/app/lib/*.cpp)

file(GLOB HUSHLING_TOOL_SOURCES CONFIGURE_DEPENDS ${_root}/tool/*.cpp)
file(GLOB HUSHLING_APP_SOURCES CONFIGURE_DEPENDS ${_root}/app/*.cpp)
