# The x86 event catalogue that the plug-ins serve by default: the JSON event
# files of Linux perf (tools/perf/pmu-events/arch/x86: one folder per
# processor and mapfile.csv), which are the kernel's data under its licence
# and are never part of this repository.
#
# ORZU_EVENTS_DIR names a folder of such files. Without it, the files are
# extracted once from Debian's linux-source package (ORZU_LINUX_SOURCE).
# Either way they are copied into the build tree at the place where an
# installed tree keeps them, so that the build tree works as installed.
include(GNUInstallDirs)

set(ORZU_EVENTS_DIR "" CACHE PATH
  "Folder of x86 event files (mapfile.csv and one folder per processor); empty: extract them from ORZU_LINUX_SOURCE")
set(ORZU_LINUX_SOURCE /usr/src/linux-source-6.12.tar.xz CACHE FILEPATH
  "Linux source tarball whose tools/perf/pmu-events/arch/x86 is the default catalogue")

# Where the catalogue lies: relative to the folder of the plug-ins in an
# installed tree, and under the build root in the build tree.
set(ORZU_EVENTS_SUBDIR ${CMAKE_INSTALL_DATADIR}/orzu/events/x86)
if(WIN32)
  set(orzu_plugin_dir ${CMAKE_INSTALL_BINDIR})
else()
  set(orzu_plugin_dir ${CMAKE_INSTALL_LIBDIR})
endif()
file(RELATIVE_PATH ORZU_EVENTS_FROM_PLUGINS /${orzu_plugin_dir} /${ORZU_EVENTS_SUBDIR})
set(ORZU_EVENTS_BUILD_DIR ${CMAKE_BINARY_DIR}/${ORZU_EVENTS_SUBDIR})

set(orzu_events_stamp ${CMAKE_BINARY_DIR}/CMakeFiles/orzu-events.source)
if(ORZU_EVENTS_DIR)
  set(orzu_events_origin "folder ${ORZU_EVENTS_DIR}")
elseif(EXISTS ${ORZU_LINUX_SOURCE})
  file(TIMESTAMP ${ORZU_LINUX_SOURCE} orzu_source_time UTC)
  set(orzu_events_origin "tarball ${ORZU_LINUX_SOURCE} ${orzu_source_time}")
else()
  message(FATAL_ERROR
    "orzu: no x86 event files. Install Debian's linux-source-6.12 package "
    "(apt-get install linux-source-6.12, which scripts/setup does), or point "
    "-DORZU_EVENTS_DIR at a folder that holds mapfile.csv and one folder of "
    "JSON event files per processor (Linux's tools/perf/pmu-events/arch/x86).")
endif()

set(orzu_events_done "")
if(EXISTS ${orzu_events_stamp})
  file(READ ${orzu_events_stamp} orzu_events_done)
endif()
if(NOT orzu_events_done STREQUAL orzu_events_origin OR NOT EXISTS ${ORZU_EVENTS_BUILD_DIR}/mapfile.csv)
  file(REMOVE_RECURSE ${ORZU_EVENTS_BUILD_DIR})
  get_filename_component(orzu_events_parent ${ORZU_EVENTS_BUILD_DIR} DIRECTORY)
  if(ORZU_EVENTS_DIR)
    if(NOT EXISTS ${ORZU_EVENTS_DIR}/mapfile.csv)
      message(FATAL_ERROR "orzu: ORZU_EVENTS_DIR=${ORZU_EVENTS_DIR} holds no mapfile.csv")
    endif()
    file(COPY ${ORZU_EVENTS_DIR}/ DESTINATION ${ORZU_EVENTS_BUILD_DIR})
  else()
    message(STATUS "orzu: extracting the x86 event files from ${ORZU_LINUX_SOURCE}")
    get_filename_component(orzu_source_root ${ORZU_LINUX_SOURCE} NAME)
    string(REGEX REPLACE "\\.tar(\\..*)?$" "" orzu_source_root ${orzu_source_root})
    set(orzu_unpack ${CMAKE_BINARY_DIR}/events-unpack)
    file(REMOVE_RECURSE ${orzu_unpack})
    file(MAKE_DIRECTORY ${orzu_unpack})
    # The licence texts travel with the files.
    execute_process(
      COMMAND tar -xf ${ORZU_LINUX_SOURCE} -C ${orzu_unpack}
        ${orzu_source_root}/tools/perf/pmu-events/arch/x86
        ${orzu_source_root}/COPYING
        ${orzu_source_root}/LICENSES/preferred/GPL-2.0
      RESULT_VARIABLE orzu_tar_result
      ERROR_VARIABLE orzu_tar_error)
    if(NOT orzu_tar_result EQUAL 0)
      message(FATAL_ERROR "orzu: cannot extract the event files from ${ORZU_LINUX_SOURCE}: ${orzu_tar_error}")
    endif()
    file(MAKE_DIRECTORY ${orzu_events_parent})
    file(RENAME ${orzu_unpack}/${orzu_source_root}/tools/perf/pmu-events/arch/x86 ${ORZU_EVENTS_BUILD_DIR})
    file(COPY ${orzu_unpack}/${orzu_source_root}/COPYING ${orzu_unpack}/${orzu_source_root}/LICENSES/preferred/GPL-2.0
      DESTINATION ${orzu_events_parent}/licence)
    file(REMOVE_RECURSE ${orzu_unpack})
  endif()
  file(WRITE ${orzu_events_stamp} "${orzu_events_origin}")
endif()

# A folder named by ORZU_EVENTS_DIR is copied again by every build in which
# one of its files changed, came or went: only the files that differ are
# rewritten, and files that left the folder leave the build tree (the
# images that the build makes there stay).
if(ORZU_EVENTS_DIR)
  file(GLOB_RECURSE orzu_events_inputs CONFIGURE_DEPENDS LIST_DIRECTORIES false ${ORZU_EVENTS_DIR}/*)
  set(orzu_events_synced ${CMAKE_BINARY_DIR}/CMakeFiles/orzu-events.synced)
  add_custom_command(OUTPUT ${orzu_events_synced}
    COMMAND ${CMAKE_COMMAND} -DFROM=${ORZU_EVENTS_DIR} -DTO=${ORZU_EVENTS_BUILD_DIR} -DKEEP=catalogue.orzu-image
      -P ${CMAKE_CURRENT_LIST_DIR}/OrzuCopyEvents.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${orzu_events_synced}
    DEPENDS ${orzu_events_inputs} ${CMAKE_CURRENT_LIST_DIR}/OrzuCopyEvents.cmake
    COMMENT "Event files of ${ORZU_EVENTS_DIR}"
    VERBATIM)
  add_custom_target(orzu_events ALL DEPENDS ${orzu_events_synced})
else()
  add_custom_target(orzu_events)
endif()

install(DIRECTORY ${ORZU_EVENTS_BUILD_DIR}/ DESTINATION ${ORZU_EVENTS_SUBDIR})
install(DIRECTORY ${CMAKE_BINARY_DIR}/${CMAKE_INSTALL_DATADIR}/orzu/events/licence/
  DESTINATION ${CMAKE_INSTALL_DATADIR}/orzu/events/licence OPTIONAL)

# orzu_event_images(GENERATOR): the catalogue image of each processor folder
# of the build tree's event files, made by the GENERATOR target and installed
# with the files. Each platform's build makes its own images (a cross build
# runs its generator through CMAKE_CROSSCOMPILING_EMULATOR, which CMake puts
# before a target named as a command), as an image records its files' sizes
# and times as that platform's file system gives them. The generator is
# installed too, for folders of the users' own.
function(orzu_event_images generator)
  if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    message(FATAL_ERROR "A cross build makes its catalogue images with CMAKE_CROSSCOMPILING_EMULATOR, which is not set")
  endif()
  install(TARGETS ${generator} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The images follow the folder that the files come from: a copied file
  # that changed is a new input.
  if(ORZU_EVENTS_DIR)
    set(sources ${orzu_events_synced})
  else()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ORZU_EVENTS_BUILD_DIR}/*.json)
  endif()
  set(stamp ${CMAKE_BINARY_DIR}/CMakeFiles/orzu-event-images.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${generator} ${ORZU_EVENTS_BUILD_DIR}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${generator} ${sources}
    COMMENT "Catalogue images of the event folders"
    VERBATIM)
  add_custom_target(orzu_event_images ALL DEPENDS ${stamp})
  add_dependencies(orzu_event_images orzu_events)
endfunction()
