# The sample main logic as downloadable code: two modules and a metadata image, packed into the
# built-in package (first version) and into a second package version that launcher-devserver
# serves as the resource server (its --root), in which the main logic has changed.
#
# Included by content/CMakeLists.txt after the development key is defined and before the
# built-in package rule reads LAUNCHER_PACK_INPUTS.

set(GAME_DIR ${CMAKE_CURRENT_LIST_DIR})
set(GAME_SERVER_PACKAGE_VERSION "1.0.1" CACHE STRING "Version of the package that launcher-devserver serves")
# The resource server's root: the files of one package version, served at <base>/res.
set(GAME_SERVER_ROOT ${CMAKE_BINARY_DIR}/devserver-root CACHE INTERNAL "Resource root for launcher-devserver")

# Listed in this order in DownloadableAssemblies: the data module loads before the main logic.
add_code_module(GameData ${GAME_DIR}/GameData/Catalog.cpp)
add_code_module(GameLogic ${GAME_DIR}/GameLogic/GameApp.cpp)
# The same main logic in the version that the resource server holds.
add_code_module(GameLogic_server ${GAME_DIR}/GameLogic/GameApp.cpp)
target_compile_definitions(GameLogic_server PRIVATE
  GAME_LOGIC_VERSION="${GAME_SERVER_PACKAGE_VERSION}")
# And in a version after that one, for the end-to-end tests of updates across versions.
add_code_module(GameLogic_next ${GAME_DIR}/GameLogic/GameApp.cpp)
target_compile_definitions(GameLogic_next PRIVATE GAME_LOGIC_VERSION="1.0.2")
add_metadata_image(GameBase_metadata NAME GameBase PAYLOAD ${GAME_DIR}/GameBase.metadata-payload.txt
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/GameBase.metadata)

set_property(GLOBAL APPEND PROPERTY LAUNCHER_PACK_INPUTS
  "GameData.dll=$<TARGET_FILE:GameData>"
  "GameLogic.dll=$<TARGET_FILE:GameLogic>"
  "GameBase.metadata=${CMAKE_CURRENT_BINARY_DIR}/GameBase.metadata")
set_property(GLOBAL APPEND PROPERTY LAUNCHER_PACK_DEPENDS GameData GameLogic GameBase_metadata)

set(GAME_SERVER_VERSION_FILE ${GAME_SERVER_ROOT}/PackageManifest_${LAUNCHER_PACKAGE_NAME}.version)
file(GLOB_RECURSE GAME_SERVER_ASSETS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/assets/*)
add_custom_command(
  OUTPUT ${GAME_SERVER_VERSION_FILE}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${GAME_SERVER_ROOT}
  COMMAND launcher-pack build --package ${LAUNCHER_PACKAGE_NAME} --version ${GAME_SERVER_PACKAGE_VERSION}
          --assets ${CMAKE_CURRENT_SOURCE_DIR}/assets --rules ${CMAKE_CURRENT_SOURCE_DIR}/pack-rules.json
          --key ${DEV_SECRET_KEY} --out ${GAME_SERVER_ROOT}
          --extra GameData.dll=$<TARGET_FILE:GameData>
          --extra GameLogic.dll=$<TARGET_FILE:GameLogic_server>
          --extra GameBase.metadata=${CMAKE_CURRENT_BINARY_DIR}/GameBase.metadata
  DEPENDS launcher-pack ${DEV_SECRET_KEY} ${GAME_SERVER_ASSETS} ${CMAKE_CURRENT_SOURCE_DIR}/pack-rules.json
          GameData GameLogic_server GameBase_metadata
          ${CMAKE_CURRENT_BINARY_DIR}/GameBase.metadata
  COMMENT "Resource server package ${LAUNCHER_PACKAGE_NAME} ${GAME_SERVER_PACKAGE_VERSION} in ${GAME_SERVER_ROOT}"
  VERBATIM)
add_custom_target(launcher_devserver_package DEPENDS ${GAME_SERVER_VERSION_FILE})
add_dependencies(launcher_devserver_package launcher_dev_key)
# launcher_data is defined further down content/CMakeLists.txt; everything that builds the data
# folder (and the tests, which depend on it) gets the server's package too.
cmake_language(DEFER CALL add_dependencies launcher_data launcher_devserver_package GameLogic_next)
