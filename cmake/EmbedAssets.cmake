# The web application's build output, compressed and compiled into the executable.
#
# varnoth_embed_web_assets(<out_var>) sets <out_var> to a generated embedded_assets.cpp that holds
# every file of the web build as a Brotli stream (see src/zolan_desktop/shell/assets.hpp).
# The web build runs whenever a ui/ source changes; without Node packages (ui/node_modules) an
# existing ui/dist is embedded as it is. VARNOTH_WEB_DIST is set to the folder that is embedded.

find_program(NPM_PROGRAM npm)
find_program(BROTLI_PROGRAM brotli REQUIRED)

function(varnoth_embed_web_assets out_var)
  set(ui ${CMAKE_SOURCE_DIR}/ui)
  set(work ${CMAKE_BINARY_DIR}/web)
  set(generated ${work}/embedded_assets.cpp)

  if(NPM_PROGRAM AND EXISTS ${ui}/node_modules)
    set(dist ${work}/dist)
    file(GLOB_RECURSE ui_sources CONFIGURE_DEPENDS ${ui}/src/* ${ui}/public/*)
    list(APPEND ui_sources ${ui}/index.html ${ui}/package.json ${ui}/package-lock.json
         ${ui}/vite.config.ts ${ui}/tsconfig.json ${ui}/bundleBudget.ts)
    # Each build tree gets its own output folder, so parallel builds never share one.
    add_custom_command(
      OUTPUT ${work}/dist.stamp
      COMMAND ${NPM_PROGRAM} run --silent build -- --outDir ${dist} --emptyOutDir --logLevel warn
      COMMAND ${CMAKE_COMMAND} -E touch ${work}/dist.stamp
      WORKING_DIRECTORY ${ui}
      DEPENDS ${ui_sources}
      COMMENT "Building the web application"
      VERBATIM)
    set(dist_dependency ${work}/dist.stamp)
  elseif(EXISTS ${ui}/dist/index.html)
    set(dist ${ui}/dist)
    file(GLOB_RECURSE dist_dependency CONFIGURE_DEPENDS ${dist}/*)
    message(STATUS "Embedding the prebuilt web application in ${dist} (no ui/node_modules)")
  else()
    message(FATAL_ERROR "The web application cannot be built: run scripts/setup.sh (npm ci in ui/) "
                        "or provide a built ui/dist")
  endif()

  add_custom_command(
    OUTPUT ${generated}
    COMMAND ${CMAKE_COMMAND} -DDIST=${dist} -DWORK=${work} -DOUT=${generated} -DBROTLI=${BROTLI_PROGRAM}
            -P ${CMAKE_SOURCE_DIR}/cmake/GenerateAssetTable.cmake
    DEPENDS ${dist_dependency} ${CMAKE_SOURCE_DIR}/cmake/GenerateAssetTable.cmake
    COMMENT "Compressing and embedding the web application"
    VERBATIM)

  set(${out_var} ${generated} PARENT_SCOPE)
  set(VARNOTH_WEB_DIST ${dist} PARENT_SCOPE)
endfunction()
