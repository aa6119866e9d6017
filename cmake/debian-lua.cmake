# Lua 5.2 and LPeg from Debian's packages (liblua5.2-dev, lua-lpeg-dev): sets the native layer's
# location variables and defines lpeg_lua52 for the tests and tools that open LPeg themselves.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.2)
find_library(LPEG_STATIC NAMES liblua5.2-lpeg.a lua5.2-lpeg REQUIRED)
find_path(LPEG_INCLUDE_DIR lua-lpeg.h PATH_SUFFIXES lua5.2 REQUIRED)

set(Q2MODS_LUA_INCLUDE_DIR ${LUA_INCLUDE_DIRS})
set(Q2MODS_LUA_LIBRARY PkgConfig::LUA)
set(Q2MODS_LPEG_INCLUDE_DIR ${LPEG_INCLUDE_DIR})
set(Q2MODS_LPEG_LIBRARY ${LPEG_STATIC})

add_library(lpeg_lua52 INTERFACE)
target_link_libraries(lpeg_lua52 INTERFACE ${LPEG_STATIC} PkgConfig::LUA)
target_include_directories(lpeg_lua52 INTERFACE ${LPEG_INCLUDE_DIR})
