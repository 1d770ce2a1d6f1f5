# Installing the program as a desktop program: the command in bin/ (the
# programs it starts for the window and the catalogue in
# libexec/veltorpix/), the
# read-only data in share/veltorpix/, a menu entry, the project file type,
# icons made from the logo and a manual page made from --help; and the
# Debian package (scripts/package.sh) built from the same rules by CPack.
include(GNUInstallDirs)

# The program's desktop name (menu entry, icons, file type), reverse-DNS
# after the project's own domain.
set(VELTORPIX_APP_ID "example.veltorpix.Veltorpix")
set(VELTORPIX_PROJECT_MIME_TYPE "application/x-veltorpix-project")
set(VELTORPIX_MAINTAINER "Veltorpix developers <support@veltorpix.example>")
set(VELTORPIX_ICON_SIZES 16 22 24 32 48 64 128 256)
set(packaging ${CMAKE_SOURCE_DIR}/packaging)
set(generated ${CMAKE_BINARY_DIR}/packaging)

# The command users run, `veltorpix`, is in bin/; the programs it becomes
# for the window (`veltorpix-window`) and for the commands that read the
# chip catalogue (`veltorpix-tools`) in libexec/veltorpix/. Each
# finds the data relative to its own folder (so a staged or relocated
# installation reads its own), else where it was built to be installed; the
# command finds the other two the same way.
set(window_dir ${CMAKE_INSTALL_LIBEXECDIR}/veltorpix)
file(RELATIVE_PATH data_from_bin ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR}/veltorpix)
file(RELATIVE_PATH data_from_window ${CMAKE_INSTALL_FULL_LIBEXECDIR}/veltorpix ${CMAKE_INSTALL_FULL_DATADIR}/veltorpix)
file(RELATIVE_PATH programs_from_bin ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBEXECDIR}/veltorpix)
set_source_files_properties(${CMAKE_SOURCE_DIR}/app/app_paths.cpp
  DIRECTORY ${CMAKE_SOURCE_DIR}/app
  PROPERTIES COMPILE_DEFINITIONS
  "VELTORPIX_DATA_DIR_FROM_BIN=\"${data_from_window}\";VELTORPIX_INSTALLED_DATA_DIR=\"${CMAKE_INSTALL_FULL_DATADIR}/veltorpix\"")
set_source_files_properties(${CMAKE_SOURCE_DIR}/app/command_main.cpp
  DIRECTORY ${CMAKE_SOURCE_DIR}/app
  PROPERTIES COMPILE_DEFINITIONS
  "VELTORPIX_DATA_DIR_FROM_BIN=\"${data_from_bin}\";VELTORPIX_INSTALLED_DATA_DIR=\"${CMAKE_INSTALL_FULL_DATADIR}/veltorpix\";VELTORPIX_PROGRAMS_FROM_BIN=\"${programs_from_bin}\"")
set_source_files_properties(${CMAKE_SOURCE_DIR}/app/command_line.cpp
  DIRECTORY ${CMAKE_SOURCE_DIR}/app
  PROPERTIES COMPILE_DEFINITIONS "VELTORPIX_VERSION=\"${PROJECT_VERSION}\"")

# Made at build time: the manual page from the program's help, the icons
# from the logo, the menu entry and file type with the names above.
add_executable(make_icons ${packaging}/make_icons.cpp)
target_link_libraries(make_icons PRIVATE Qt6::Gui)
set_target_properties(make_icons PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${generated})

set(icon_files "")
foreach(size IN LISTS VELTORPIX_ICON_SIZES)
  list(APPEND icon_files ${generated}/icons/${size}x${size}/apps/${VELTORPIX_APP_ID}.png)
endforeach()
add_custom_command(OUTPUT ${icon_files}
  COMMAND make_icons ${VELTORPIX_SYSTEM_SOURCE_DIR}/cur/QVMT.bmp ${generated}/icons ${VELTORPIX_APP_ID}
          ${VELTORPIX_ICON_SIZES}
  DEPENDS make_icons ${VELTORPIX_SYSTEM_SOURCE_DIR}/cur/QVMT.bmp
  COMMENT "Making the icons from the logo")

add_custom_command(OUTPUT ${generated}/veltorpix.1.gz
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:veltorpix> -DOUTPUT=${generated}/veltorpix.1
          -P ${CMAKE_SOURCE_DIR}/cmake/make_man_page.cmake
  COMMAND gzip -9nf ${generated}/veltorpix.1
  DEPENDS veltorpix ${CMAKE_SOURCE_DIR}/cmake/make_man_page.cmake
  COMMENT "Making the manual page from --help")

configure_file(${packaging}/veltorpix.desktop.in ${generated}/${VELTORPIX_APP_ID}.desktop @ONLY)
configure_file(${packaging}/veltorpix-mime.xml.in ${generated}/${VELTORPIX_APP_ID}.xml @ONLY)
configure_file(${packaging}/changelog.in ${generated}/changelog @ONLY)
add_custom_command(OUTPUT ${generated}/changelog.gz
  COMMAND gzip -9nkf ${generated}/changelog
  DEPENDS ${generated}/changelog)

add_custom_target(desktop_files ALL DEPENDS ${icon_files} ${generated}/veltorpix.1.gz ${generated}/changelog.gz)

install(TARGETS veltorpix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS veltorpix_window veltorpix_tools RUNTIME DESTINATION ${window_dir})
# The data folder as the build copies it beside the executable.
install(DIRECTORY ${VELTORPIX_SYSTEM_SOURCE_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/veltorpix
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
  DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(FILES ${generated}/${VELTORPIX_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${generated}/${VELTORPIX_APP_ID}.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
foreach(size IN LISTS VELTORPIX_ICON_SIZES)
  install(FILES ${generated}/icons/${size}x${size}/apps/${VELTORPIX_APP_ID}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${generated}/veltorpix.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${generated}/changelog.gz ${packaging}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/veltorpix)

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veltorpix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${VELTORPIX_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Not linked, yet needed on screen: OpenGL drivers for the view, a font
# with Chinese glyphs for the Chinese interface.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libgl1-mesa-dri, fonts-wqy-microhei | fonts-noto-cjk")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "design LED pixel installations and write their SD-card programs")
# CPack puts the summary first and indents the lines as Debian wants.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Veltorpix is a desktop design tool for installations of addressable LED
pixels driven by offline controllers that play programs from an SD card.
It lays out every pixel of an installation on a grid (one by one, in
regions wired automatically, as stamped modules, or from a DXF drawing or
a picture), wires the pixels to the ports of controllers, builds effects
frame by frame from colour gradients, text, video and screen recordings,
plays them on an OpenGL view, and writes one folder of SD-card program
files per controller.

The interface is in Chinese or English. Commands without a window print
project summaries and write SD cards, DXF drawings and pictures.")
include(CPack)
