# What `cmake --install` lays out under the prefix:
#
#   lib/norvane/     the programs and every library they load, side by side
#                    (the machine settings store lives here too, beside the
#                    platform layer, once the installer writes it)
#   share/norvane/   Kalmora's translation file and help pages
#   share/applications, share/icons   the desktop entry and its icon
#
# The component `medium` (not part of a plain install) is the launcher at the
# root of the install medium; scripts/package puts the rest under its
# install_data/files/.
set(NV_INSTALL_LIBDIR lib/norvane)
set(NV_MEDIUM_PAYLOAD install_data/files)

# Every library the build makes outside the tests and tools (whatever
# modules exist in this build, the directory plug-in among them), and the
# programs a user runs.
function(nv_collect_libraries dir out)
  set(found ${${out}})
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    if(NOT subdir MATCHES "/(tests|testsupport|tools|bench)(/|$)")
      nv_collect_libraries(${subdir} found)
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
set(NV_INSTALL_TARGETS "")
nv_collect_libraries(${CMAKE_SOURCE_DIR} NV_INSTALL_TARGETS)
list(APPEND NV_INSTALL_TARGETS kalmora reg regsvr)
foreach(target IN LISTS NV_INSTALL_TARGETS)
  if(TARGET ${target})
    install(TARGETS ${target}
            RUNTIME DESTINATION ${NV_INSTALL_LIBDIR}
            LIBRARY DESTINATION ${NV_INSTALL_LIBDIR}
            NAMELINK_SKIP)
  endif()
endforeach()

if(EXISTS ${CMAKE_SOURCE_DIR}/shell/resources)
  install(FILES ${CMAKE_SOURCE_DIR}/shell/resources/kalmora.utx DESTINATION share/norvane)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/shell/resources/help DESTINATION share/norvane)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/support/installer/norvane-kalmora.svg
        DESTINATION share/icons/hicolor/scalable/apps)
# The desktop entry names the installed program by its final path, which
# only the installer knows; it is installed as a template.
install(FILES ${CMAKE_SOURCE_DIR}/support/installer/norvane-kalmora.desktop.in DESTINATION share/norvane)
# The machine settings name the installation's folders: a template too,
# which scripts/run reads for a build.
install(FILES ${CMAKE_SOURCE_DIR}/support/installer/machine-settings.reg DESTINATION share/norvane)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/support/installer/setup.sh DESTINATION ${NV_INSTALL_LIBDIR}
        RENAME norvane-setup)

# The launcher sits at the medium's root and finds the platform layer in
# the payload below it.
if(TARGET start)
  set_target_properties(start PROPERTIES INSTALL_RPATH "$ORIGIN/${NV_MEDIUM_PAYLOAD}/${NV_INSTALL_LIBDIR}")
  install(TARGETS start RUNTIME DESTINATION . COMPONENT medium EXCLUDE_FROM_ALL)
  install(PROGRAMS ${CMAKE_SOURCE_DIR}/support/installer/setup.sh DESTINATION install_data
          RENAME setup.exe COMPONENT medium EXCLUDE_FROM_ALL)
endif()
