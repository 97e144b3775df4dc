# Build helpers for downloadable code modules and metadata images.
#
# add_code_module(<name> <sources>...)
#   A shared object that the CodeLoader loads from bytes. Everything is hidden except the entry
#   symbol (codeloader_module_table); inline functions and template statics get no unique
#   binding, so two loads of a module never share state and the host's copies never interpose.
#   Symbols the module leaves undefined resolve against the executable at load time (the
#   executable is built with ENABLE_EXPORTS), so a module calls host code directly. Link no
#   platform library into a module: it would get a second, private copy of process-wide state.
#   The sources are compiled with CODELOADER_BUILDING_MODULE, which makes
#   CODELOADER_EXPORT_MODULE(table) the module entry. Output: <name>.so.
#
# add_metadata_image(<target> NAME <assembly simple name> PAYLOAD <file> OUTPUT <file>)
#   Writes a metadata image (the format of platform/codeloader/MetadataImage.h) at build time.

set(CODELOADER_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "Folder of the code loader's build helpers")

function(add_code_module name)
  add_library(${name} MODULE ${ARGN})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${CODELOADER_CMAKE_DIR}/CodeModule.map)
  # Headers only: a module includes host headers by path from the repository root.
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE CODELOADER_BUILDING_MODULE=1)
  target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
  target_link_options(${name} PRIVATE "LINKER:--version-script=${CODELOADER_CMAKE_DIR}/CodeModule.map")
endfunction()

function(add_metadata_image target)
  cmake_parse_arguments(ARG "" "NAME;PAYLOAD;OUTPUT" "" ${ARGN})
  if(NOT ARG_NAME OR NOT ARG_PAYLOAD OR NOT ARG_OUTPUT)
    message(FATAL_ERROR "add_metadata_image(${target}): NAME, PAYLOAD and OUTPUT are required")
  endif()
  add_custom_command(OUTPUT ${ARG_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -DNAME=${ARG_NAME} -DPAYLOAD=${ARG_PAYLOAD} -DOUTPUT=${ARG_OUTPUT}
            -P ${CODELOADER_CMAKE_DIR}/MakeMetadataImage.cmake
    DEPENDS ${ARG_PAYLOAD} ${CODELOADER_CMAKE_DIR}/MakeMetadataImage.cmake
    COMMENT "Metadata image ${ARG_OUTPUT}"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${ARG_OUTPUT})
endfunction()
