# The build's assets folder, ${PIG_BUILD_ASSETS_DIR}: a copy of the source assets/ with the
# generated pictures and sounds (tools/make_media) written into it. Target pig_assets builds it;
# programs of a developer build look there first. The generated files are installed beside the
# source assets.
set(PIG_BUILD_ASSETS_DIR ${PROJECT_BINARY_DIR}/assets)

# What make_media writes, relative to the assets folder.
set(PIG_GENERATED_MEDIA pig.png Terminale/musica_on.png Terminale/musica_off.png
    Online/AmicoOnline.png Online/AmicoOffline.png Online/Maniglia.png)
foreach(n RANGE 1 6)
  list(APPEND PIG_GENERATED_MEDIA Dadi/${n}.png Dadi/Giro_${n}.png)
endforeach()
foreach(table IN ITEMS ardesia noce-scuro panno-verde rovere-naturale)
  list(APPEND PIG_GENERATED_MEDIA Sfondi/${table}.png)
endforeach()
foreach(sound IN ITEMS clackson din lancia perde tiene vince)
  list(APPEND PIG_GENERATED_MEDIA Suoni/${sound}.wav)
endforeach()
foreach(n RANGE 4 7)
  list(APPEND PIG_GENERATED_MEDIA Musica/${n}.wav)
endforeach()

file(GLOB_RECURSE pig_source_assets CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/assets/*)
list(TRANSFORM PIG_GENERATED_MEDIA PREPEND ${PIG_BUILD_ASSETS_DIR}/ OUTPUT_VARIABLE pig_media_files)
# The folder is made afresh, so a file removed from the sources leaves the build's copy too.
add_custom_command(
  OUTPUT ${PIG_BUILD_ASSETS_DIR}/.stamp ${pig_media_files}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${PIG_BUILD_ASSETS_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/assets ${PIG_BUILD_ASSETS_DIR}
  COMMAND make_media ${PIG_BUILD_ASSETS_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${PIG_BUILD_ASSETS_DIR}/.stamp
  DEPENDS make_media ${pig_source_assets}
  COMMENT "Assets with generated pictures and sounds in ${PIG_BUILD_ASSETS_DIR}"
  VERBATIM)
add_custom_target(pig_assets ALL DEPENDS ${PIG_BUILD_ASSETS_DIR}/.stamp)

foreach(file IN LISTS PIG_GENERATED_MEDIA)
  get_filename_component(dir ${file} DIRECTORY)
  install(FILES ${PIG_BUILD_ASSETS_DIR}/${file} DESTINATION ${CMAKE_INSTALL_DATADIR}/pig/assets/${dir}
          COMPONENT pig)
endforeach()
