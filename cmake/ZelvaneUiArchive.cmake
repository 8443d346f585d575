# zelvane_embed_ui_archive(<target> FOLDER <folder> SYMBOL <name> DEPENDS <files or targets>...)
# Packs <folder> with ui_archive_packer at build time and makes the static library <target>
# that holds the archive as `const unsigned char <name>[]` of `std::size_t <name>Size` bytes,
# declared in the header "<target>.h". A relative FOLDER is taken from the current source
# folder. DEPENDS lists the folder's files as the build makes them (the outputs of the
# staging commands, or the source files themselves): a change to any of them packs again.
# A target in DEPENDS only runs first.
function(zelvane_embed_ui_archive target)
  cmake_parse_arguments(ARG "" "FOLDER;SYMBOL" "DEPENDS" ${ARGN})
  if(NOT ARG_FOLDER OR NOT ARG_SYMBOL)
    message(FATAL_ERROR "zelvane_embed_ui_archive(${target}) needs FOLDER and SYMBOL")
  endif()
  cmake_path(ABSOLUTE_PATH ARG_FOLDER BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE folder)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${target})
  set(archive ${output}/${target}.archive)
  set(source ${output}/${target}.cpp)

  file(CONFIGURE OUTPUT ${output}/include/${target}.h CONTENT [[
#pragma once

#include <cstddef>

// The interface archive packed from @folder@ at build time.
extern const unsigned char @ARG_SYMBOL@[];
extern const std::size_t @ARG_SYMBOL@Size;
]] @ONLY)

  add_custom_command(
    OUTPUT ${archive} ${source}
    COMMAND ui_archive_packer ${folder} ${archive} --embed ${source} ${ARG_SYMBOL}
    DEPENDS ui_archive_packer ${ARG_DEPENDS}
    COMMENT "Packing the interface folder ${folder}"
    VERBATIM)
  add_library(${target} STATIC ${source})
  target_include_directories(${target} PUBLIC ${output}/include)
endfunction()
