# The component gallery (web/gallery/, test builds only): built by Vite on its own under
# /gallery/ and embedded as a second table, shell::gallery_assets(), that only the programs
# made for tests serve (library quorvel_gallery_assets). Without web/gallery/index.html the
# table is empty.
set(_web ${CMAKE_SOURCE_DIR}/web)
set(QUORVEL_GALLERY_CPP ${CMAKE_BINARY_DIR}/generated/shell/gallery_assets.cpp)
set(_gallery_dist ${CMAKE_BINARY_DIR}/web-gallery-dist)
if(QUORVEL_WEB AND EXISTS ${_web}/gallery/index.html)
  find_program(NPX npx REQUIRED)
  set(_gallery_stamp ${CMAKE_BINARY_DIR}/web-gallery-dist.stamp)
  file(GLOB_RECURSE _gallery_inputs CONFIGURE_DEPENDS
    ${_web}/gallery/* ${_web}/components/* ${_web}/lib/* ${_web}/routes/*.css)
  add_custom_command(OUTPUT ${_gallery_stamp}
    # node_modules comes from the front end's own build (tools/embed/embed.cmake).
    COMMAND ${CMAKE_COMMAND} -E env QUORVEL_SITE_URL=${QUORVEL_SITE_URL}
            sh -c "for try in 1 2 3 4 5 6; do flock node_modules/.quorvel-build.lock ${NPX} vite build --config vite.gallery.config.ts --outDir ${_gallery_dist}/gallery --emptyOutDir && exit 0; sleep 5; done; exit 1"
    COMMAND ${CMAKE_COMMAND} -E touch ${_gallery_stamp}
    WORKING_DIRECTORY ${_web}
    DEPENDS ${_gallery_inputs} ${_web}/vite.gallery.config.ts ${_web}/site.config.ts ${QUORVEL_SITE_STAMP}
            ${CMAKE_BINARY_DIR}/web-dist.stamp
    COMMENT "Building the component gallery"
    VERBATIM)
  add_custom_command(OUTPUT ${QUORVEL_GALLERY_CPP}
    COMMAND quorvel_embed ${QUORVEL_GALLERY_CPP} ${_gallery_dist} gallery_assets
    DEPENDS quorvel_embed ${_gallery_stamp}
    COMMENT "Embedding the component gallery"
    VERBATIM)
else()
  add_custom_command(OUTPUT ${QUORVEL_GALLERY_CPP}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_gallery_dist}
    COMMAND quorvel_embed ${QUORVEL_GALLERY_CPP} ${_gallery_dist} gallery_assets
    DEPENDS quorvel_embed
    COMMENT "Embedding an empty component gallery"
    VERBATIM)
endif()
add_library(quorvel_gallery_assets STATIC ${QUORVEL_GALLERY_CPP})
target_link_libraries(quorvel_gallery_assets PUBLIC quorvel_shell)
