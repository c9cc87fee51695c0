# zlib (CRC-32), nlohmann-json (identity file, savefile-store's listing) and
# CLI11 (savefile-store's command line), as interface targets sfe_zlib,
# sfe_json and sfe_cli11, for native and MinGW builds alike.

add_library(sfe_zlib INTERFACE)
add_library(sfe_json INTERFACE)
add_library(sfe_cli11 INTERFACE)

if(CMAKE_CROSSCOMPILING AND WIN32)
  # Debian's libz-mingw-w64-dev: static zlib for MinGW-w64.
  find_library(SFE_MINGW_ZLIB NAMES libz.a z REQUIRED)
  find_path(SFE_MINGW_ZLIB_INCLUDE zlib.h REQUIRED)
  target_include_directories(sfe_zlib INTERFACE ${SFE_MINGW_ZLIB_INCLUDE})
  target_link_libraries(sfe_zlib INTERFACE ${SFE_MINGW_ZLIB})
  # nlohmann-json is header-only; its headers live in the host's /usr/include,
  # which must not be on a MinGW include path as a whole. Expose only them.
  set(SFE_JSON_SHIM ${CMAKE_BINARY_DIR}/json-include)
  file(MAKE_DIRECTORY ${SFE_JSON_SHIM})
  file(CREATE_LINK /usr/include/nlohmann ${SFE_JSON_SHIM}/nlohmann SYMBOLIC)
  target_include_directories(sfe_json INTERFACE ${SFE_JSON_SHIM})
  # CLI11, header-only too: the same way.
  set(SFE_CLI11_SHIM ${CMAKE_BINARY_DIR}/cli11-include)
  file(MAKE_DIRECTORY ${SFE_CLI11_SHIM})
  file(CREATE_LINK /usr/include/CLI ${SFE_CLI11_SHIM}/CLI SYMBOLIC)
  target_include_directories(sfe_cli11 INTERFACE ${SFE_CLI11_SHIM})
else()
  find_package(ZLIB REQUIRED)
  find_package(nlohmann_json 3 REQUIRED)
  find_package(CLI11 2 REQUIRED)
  target_link_libraries(sfe_zlib INTERFACE ZLIB::ZLIB)
  target_link_libraries(sfe_json INTERFACE nlohmann_json::nlohmann_json)
  target_link_libraries(sfe_cli11 INTERFACE CLI11::CLI11)
endif()
