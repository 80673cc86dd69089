# Builds the front end (npm, in web/) into the build tree and embeds it in quorvel_shell.
# Without QUORVEL_WEB or web/package.json a placeholder page is embedded, so the core links.
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET GLOBAL libbrotlienc libbrotlidec)

add_executable(quorvel_embed ${CMAKE_SOURCE_DIR}/tools/embed/embed_assets.cpp)
target_compile_options(quorvel_embed PRIVATE ${QUORVEL_WARNINGS})
target_link_libraries(quorvel_embed PRIVATE PkgConfig::BROTLI)

set(_web ${CMAKE_SOURCE_DIR}/web)
include(${CMAKE_SOURCE_DIR}/config/site.cmake)
# Rewritten only when the value changes, so a new site address rebuilds the front end.
set(QUORVEL_SITE_STAMP ${CMAKE_BINARY_DIR}/generated/web/site-url.txt)
file(CONFIGURE OUTPUT ${QUORVEL_SITE_STAMP} CONTENT "${QUORVEL_SITE_URL}\n")
set(_assets_cpp ${CMAKE_BINARY_DIR}/generated/shell/embedded_assets.cpp)
if(QUORVEL_WEB AND EXISTS ${_web}/package.json)
  find_program(NPM npm REQUIRED)
  set(_dist ${CMAKE_BINARY_DIR}/web-dist)
  set(_stamp ${CMAKE_BINARY_DIR}/web-dist.stamp)
  file(GLOB_RECURSE _web_inputs CONFIGURE_DEPENDS
    ${_web}/src/* ${_web}/routes/* ${_web}/components/* ${_web}/lib/* ${_web}/static/*
    ${_web}/public/*)
  file(GLOB _web_top CONFIGURE_DEPENDS ${_web}/*.html ${_web}/*.json ${_web}/*.js ${_web}/*.ts
    ${_web}/*.mjs)
  add_custom_command(OUTPUT ${_stamp}
    COMMAND sh -c "[ -d node_modules ] && [ node_modules/.package-lock.json -nt package-lock.json ] || ${NPM} ci --no-audit --no-fund"
    # One build of web/ at a time: Vite refuses to run beside another build of the project.
    COMMAND ${CMAKE_COMMAND} -E env QUORVEL_SITE_URL=${QUORVEL_SITE_URL}
            sh -c "for try in 1 2 3 4 5 6; do flock node_modules/.quorvel-build.lock ${NPM} run build -- --outDir ${_dist} --emptyOutDir && exit 0; sleep 5; done; exit 1"
    COMMAND ${CMAKE_COMMAND} -E touch ${_stamp}
    WORKING_DIRECTORY ${_web}
    DEPENDS ${_web_inputs} ${_web_top} ${QUORVEL_SITE_STAMP}
    COMMENT "Building the front end"
    VERBATIM)
  add_custom_command(OUTPUT ${_assets_cpp}
    COMMAND quorvel_embed ${_assets_cpp} ${_dist}
    DEPENDS quorvel_embed ${_stamp}
    COMMENT "Embedding the front end")
else()
  set(_placeholder ${CMAKE_SOURCE_DIR}/tools/embed/placeholder)
  add_custom_command(OUTPUT ${_assets_cpp}
    COMMAND quorvel_embed ${_assets_cpp} ${_placeholder}
    DEPENDS quorvel_embed ${_placeholder}/index.html
    COMMENT "Embedding the placeholder front end")
endif()
target_sources(quorvel_shell PRIVATE ${_assets_cpp})
target_link_libraries(quorvel_shell PRIVATE PkgConfig::BROTLI)
