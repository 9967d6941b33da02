# What the install rules put into which Debian package, and the packages themselves (CPack).
#   pig         the terminal game, the game in a window (pig-gui), pig-sim, the assets, the
#               desktop entry and icon
#   pig-server  the server, pig-cli, the systemd units (one server; pig-server@NAME for a
#               node of a cluster) and /etc/pig-server/config.json
#   dev         libpig-dev: headers, static libraries and the CMake package
# Programs of no package (pig-idp, a test tool) keep the component "tools", which is not packed.
# scripts/package.sh builds the packages; tests/packaging checks them.

set(PIG_COMPONENT_pig pig)
set(PIG_COMPONENT_pig-gui pig)
set(PIG_COMPONENT_pig-sim pig)
set(PIG_COMPONENT_pig-server pig-server)
set(PIG_COMPONENT_pig-cli pig-server)

# The package a program belongs to.
function(pig_component_of program out)
  if(DEFINED PIG_COMPONENT_${program})
    set(${out} ${PIG_COMPONENT_${program}} PARENT_SCOPE)
  else()
    set(${out} tools PARENT_SCOPE)
  endif()
endfunction()

# Debian puts games in /usr/games (the `package` preset says so); elsewhere they go with the
# other programs. The game finds its assets from either (../share/pig/assets).
set(PIG_INSTALL_GAMESDIR ${CMAKE_INSTALL_BINDIR} CACHE STRING
    "Where pig, pig-gui and pig-sim are installed, relative to the prefix")

# The modules the game loads on first use (services/module_loader.hpp): where they are built,
# where they are installed, and the way from the game's folder to them.
set(PIG_MODULE_BUILD_DIR ${PROJECT_BINARY_DIR}/lib/pig)
set(PIG_INSTALL_MODULEDIR ${CMAKE_INSTALL_LIBDIR}/pig)
file(RELATIVE_PATH PIG_MODULES_FROM_PROGRAM ${CMAKE_INSTALL_PREFIX}/${PIG_INSTALL_GAMESDIR}
     ${CMAKE_INSTALL_PREFIX}/${PIG_INSTALL_MODULEDIR})

set(PIG_PACKAGE_MAINTAINER "Pig developers <pig@example.org>" CACHE STRING
    "Maintainer field of the Debian packages")

# The files that only the packages need, and the CPack settings. Called at the end of the
# top-level CMakeLists, once every target exists.
function(pig_install_packages)
  set(pkg ${PROJECT_SOURCE_DIR}/packaging)
  # Debian wants man pages compressed with gzip -9n (no name, no time: reproducible).
  set(man_pages pig.6 pig-gui.6 pig-sim.6 pig-server.8 pig-cli.1)
  foreach(page IN LISTS man_pages)
    string(REGEX REPLACE "^(.*)\\.([0-9])$" "\\1;\\2" parts ${page})
    list(GET parts 0 program)
    list(GET parts 1 section)
    set(gz ${PROJECT_BINARY_DIR}/man/${page}.gz)
    add_custom_command(OUTPUT ${gz}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
      COMMAND gzip -9n -c ${pkg}/man/${page} > ${gz}
      DEPENDS ${pkg}/man/${page} VERBATIM)
    list(APPEND gz_pages ${gz})
    pig_component_of(${program} component)
    install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
  endforeach()
  foreach(component IN ITEMS pig pig-server dev)
    set(package ${component})
    if(component STREQUAL "dev")
      set(package libpig-dev)
    endif()
    set(gz ${PROJECT_BINARY_DIR}/doc/${package}/changelog.gz)
    add_custom_command(OUTPUT ${gz}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/doc/${package}
      COMMAND gzip -9n -c ${pkg}/doc/changelog > ${gz}
      DEPENDS ${pkg}/doc/changelog VERBATIM)
    list(APPEND gz_pages ${gz})
    install(FILES ${gz} ${pkg}/doc/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}
            COMPONENT ${component})
  endforeach()
  add_custom_target(pig_package_files ALL DEPENDS ${gz_pages})
  # What the packages hold, and no more: scripts/package.sh builds this instead of everything
  # (the package preset keeps CPack's install from building all targets first).
  get_property(libraries GLOBAL PROPERTY PIG_EXPORTED_TARGETS)
  add_custom_target(pig_packaged)
  get_property(modules GLOBAL PROPERTY PIG_MODULES)
  add_dependencies(pig_packaged pig pig-gui pig-sim pig-server pig-cli pig_package_files pig_assets
                   ${libraries} ${modules})

  set(completions ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  foreach(program IN ITEMS pig pig-gui pig-sim pig-server pig-cli)
    pig_component_of(${program} component)
    install(FILES ${pkg}/completions/${program} DESTINATION ${completions} COMPONENT ${component})
  endforeach()
  install(FILES ${pkg}/pig.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
          COMPONENT pig)

  # Installed under /usr (the packages), the unit and the configuration go where the system
  # keeps them (/lib/systemd/system, /etc); under any other prefix they stay inside it, so that
  # installing into a scratch prefix never writes to the system.
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    find_package(PkgConfig QUIET)
    pkg_get_variable(unit_dir systemd systemdsystemunitdir)
    if(NOT unit_dir)
      set(unit_dir /lib/systemd/system)
    endif()
    set(config_dir ${CMAKE_INSTALL_FULL_SYSCONFDIR}/pig-server)
  else()
    set(unit_dir lib/systemd/system)
    set(config_dir ${CMAKE_INSTALL_SYSCONFDIR}/pig-server)
  endif()
  configure_file(${pkg}/systemd/pig-server.service.in ${PROJECT_BINARY_DIR}/pig-server.service
                 @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pig-server.service DESTINATION ${unit_dir}
          COMPONENT pig-server)
  # One instance per node of a cluster (pig-server@NAME), none enabled by the package.
  configure_file(${pkg}/systemd/pig-server@.service.in ${PROJECT_BINARY_DIR}/pig-server@.service
                 @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pig-server@.service DESTINATION ${unit_dir}
          COMPONENT pig-server)
  # Owner-only from the start: the operator may put the token key into it.
  install(FILES ${pkg}/config.json DESTINATION ${config_dir}
          PERMISSIONS OWNER_READ OWNER_WRITE COMPONENT pig-server)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME pig)
  set(CPACK_PACKAGE_VENDOR "Pig developers")
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_CONTACT "${PIG_PACKAGE_MAINTAINER}")
  # Each package's description starts with its own summary line, not the project's.
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
  set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_COMPONENTS_ALL pig pig-server)
  if(PIG_PACKAGE_DEV)
    list(APPEND CPACK_COMPONENTS_ALL dev)
  endif()
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PIG_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.org/pig")

  set(CPACK_DEBIAN_PIG_PACKAGE_NAME pig)
  set(CPACK_DEBIAN_PIG_PACKAGE_SECTION games)
  # The fonts are read at run time, so the shared-library scan cannot find them.
  set(CPACK_DEBIAN_PIG_PACKAGE_DEPENDS "fonts-dejavu-core")
  set(CPACK_DEBIAN_PIG_DESCRIPTION "dice game of Pig in the terminal and in a window
Pig is a dice game for two: on your turn you roll a die as often as you
like and add up the points, but a one loses the points of the turn.
Hold in time and reach the goal first.

This package holds the terminal game (pig) and the same game in a window
with pictures and sounds (pig-gui), which play against the computer or
online through a game server, and pig-sim, which plays matches between
computer players and reports the results.")

  set(CPACK_DEBIAN_PIG-SERVER_PACKAGE_NAME pig-server)
  set(CPACK_DEBIAN_PIG-SERVER_PACKAGE_SECTION net)
  set(CPACK_DEBIAN_PIG-SERVER_DESCRIPTION "game server for the dice game Pig
The reference server of the Pig dice game: sessions, sign-in, friends,
rooms and online matches, stored in an SQLite database. It runs as a
hardened systemd service under a dynamic user, with its database in
/var/lib/pig-server and its settings in /etc/pig-server/config.json.

The package also holds pig-cli, a command-line client for people who
run or debug a server.")
  set(CPACK_DEBIAN_PIG-SERVER_PACKAGE_CONTROL_EXTRA
      ${pkg}/debian/conffiles ${pkg}/debian/postinst ${pkg}/debian/prerm ${pkg}/debian/postrm)
  set(CPACK_DEBIAN_PIG-SERVER_PACKAGE_CONTROL_STRICT_PERMISSION ON)

  set(CPACK_DEBIAN_DEV_PACKAGE_NAME libpig-dev)
  set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
      "libasio-dev, libssl-dev, libicu-dev, libsqlite3-dev, libspdlog-dev, nlohmann-json3-dev, libcurl4-openssl-dev, libmosquitto-dev, libnotify-dev, libsdl2-dev, libsdl2-image-dev, libsdl2-ttf-dev, pkg-config")
  set(CPACK_DEBIAN_DEV_DESCRIPTION "development files of the Pig game's libraries
Headers, static libraries and the CMake package of the Pig game's
libraries (rules engine, computer players, connection layer, engine
layer), so that find_package(pig) finds them.")
  include(CPack)
endfunction()
