# Installation and the Debian package. `cmake --install BUILD --prefix DIR` installs the four
# programs, a launcher, an icon (SVG and PNG sizes) and a manual page for each, brindle's
# AppStream entry, and the package's copyright and changelog; `cpack -G DEB` in the build tree
# makes one .deb of all of it.
include(GNUInstallDirs)

set(ORVEL_PROGRAMS brindle pictrl msgroute objspan)
set(_pkg "${PROJECT_SOURCE_DIR}/packaging")
# brindle's AppStream id: reverse-DNS, as AppStream asks. Its launcher keeps the name
# brindle.desktop, the desktop file name the program gives itself.
set(ORVEL_APPSTREAM_ID org.orvel.brindlepad)

install(TARGETS ${ORVEL_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (CPack's, or `cmake --install --strip`) also drops the compiler's
# identification, as Debian's own stripping does.
foreach(_prog IN LISTS ORVEL_PROGRAMS)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP AND EXISTS \"${CMAKE_STRIP}\")
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${_prog}\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()
  ")
endforeach()

# The launchers name the executable by its full path, so that a launcher works from any prefix,
# not only from one whose bin directory is on PATH. The prefix is known only at install time
# (`cmake --install --prefix` may override it), so the files are written then. Only the
# program is replaced: field codes after it (brindle's %F) stay.
foreach(_prog IN LISTS ORVEL_PROGRAMS)
  install(CODE "
    set(_bin \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${_prog}\")
    file(READ \"${_pkg}/applications/${_prog}.desktop\" _text)
    string(REGEX REPLACE \"\\nExec=[^ \\n]*\" \"\\nExec=\${_bin}\" _text \"\${_text}\")
    string(REGEX REPLACE \"\\nTryExec=[^\\n]*\" \"\\nTryExec=\${_bin}\" _text \"\${_text}\")
    file(WRITE \"${CMAKE_CURRENT_BINARY_DIR}/install-staging/${_prog}.desktop\" \"\${_text}\")
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\"
         TYPE FILE FILES \"${CMAKE_CURRENT_BINARY_DIR}/install-staging/${_prog}.desktop\")
  ")
endforeach()

# Icons: brindle's SVG is the one compiled into the program; the demos' are drawn in packaging/.
install(FILES "${PROJECT_SOURCE_DIR}/brindle/images/brindle.svg"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES "${_pkg}/icons/pictrl.svg" "${_pkg}/icons/msgroute.svg" "${_pkg}/icons/objspan.svg"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(_size 16 22 24 32 48 64 128 256)
  foreach(_prog IN LISTS ORVEL_PROGRAMS)
    install(FILES "${_pkg}/icons/hicolor/${_size}x${_size}/apps/${_prog}.png"
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps)
  endforeach()
endforeach()

# AppStream wants a screenshot as a web address, and where the project's pictures are published
# is a matter of the release, not of the build: give it with -DORVEL_SCREENSHOT_URL=https://...
set(ORVEL_SCREENSHOT_URL "" CACHE STRING "Web address of brindle's screenshot for its AppStream entry")
if(ORVEL_SCREENSHOT_URL)
  string(CONCAT ORVEL_METAINFO_SCREENSHOTS
    "  <screenshots>\n"
    "    <screenshot type=\"default\">\n"
    "      <caption>Two documents open, each in its own tab</caption>\n"
    "      <image>${ORVEL_SCREENSHOT_URL}</image>\n"
    "    </screenshot>\n"
    "  </screenshots>\n")
else()
  set(ORVEL_METAINFO_SCREENSHOTS "")
endif()
configure_file("${_pkg}/metainfo/${ORVEL_APPSTREAM_ID}.metainfo.xml.in"
               "${CMAKE_CURRENT_BINARY_DIR}/${ORVEL_APPSTREAM_ID}.metainfo.xml" @ONLY)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/${ORVEL_APPSTREAM_ID}.metainfo.xml"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Manual pages and the Debian changelog are installed compressed, as Debian wants them:
# gzip at its best, without a name or a time stamp, so that the package builds the same twice.
find_program(ORVEL_GZIP gzip REQUIRED)
set(_gz "${CMAKE_CURRENT_BINARY_DIR}/packaging-gz")
set(_gz_files)
foreach(_src IN ITEMS man/brindle.1 man/pictrl.1 man/msgroute.1 man/objspan.1 debian/changelog)
  get_filename_component(_name "${_src}" NAME)
  if(_name STREQUAL "changelog")
    set(_name changelog.Debian)
  endif()
  add_custom_command(OUTPUT "${_gz}/${_name}.gz"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${_gz}"
    COMMAND "${CMAKE_COMMAND}" -E copy "${_pkg}/${_src}" "${_gz}/${_name}"
    COMMAND "${ORVEL_GZIP}" -9nf "${_gz}/${_name}"
    DEPENDS "${_pkg}/${_src}"
    VERBATIM)
  list(APPEND _gz_files "${_gz}/${_name}.gz")
endforeach()
add_custom_target(orvel_compressed_docs ALL DEPENDS ${_gz_files})
foreach(_prog IN LISTS ORVEL_PROGRAMS)
  install(FILES "${_gz}/${_prog}.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# lintian reads the package's overrides from here; each says why.
install(FILES "${_pkg}/debian/lintian-overrides" RENAME orvel-desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides)

set(_doc ${CMAKE_INSTALL_DATADIR}/doc/orvel-desktop)
install(FILES "${PROJECT_SOURCE_DIR}/docs/install.md" "${_pkg}/debian/copyright" "${_gz}/changelog.Debian.gz"
        DESTINATION ${_doc})

# --- Debian package ------------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvel-desktop)
set(CPACK_PACKAGE_VERSION 5.0.0)
# The package's own revision: the Debian changelog's newest entry names 5.0.0-1.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGE_VENDOR "Orvel")
set(CPACK_PACKAGE_CONTACT "Orvel Team <team@orvel.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Orvel Brindlepad 5 tabbed text editor and three Qt demo programs")
# Lines of at most 80 characters: Debian's tools show the description as it is written.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "brindle is a tabbed plain-text note editor. pictrl shows custom picture\n"
  "controls in a mock log-in dialog, msgroute dispatches numbered messages to\n"
  "per-class handler tables, and objspan shows an object's instance size and the\n"
  "addresses of its fields.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The launchers are written with the install-time prefix: install under /usr into a staging
# directory rather than into a prefix that contains the staging path.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries the programs link come from dpkg-shlibdeps; what Qt loads at run time does not:
# the X11 platform plugin, the SVG icon engine for the tool bar pictures, a CJK font for
# the demos' Chinese window texts, and Comic Neue, which stands in for brindle's default
# editor face.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6, fonts-wqy-microhei | fonts-noto-cjk, fonts-comic-neue")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${_pkg}/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
