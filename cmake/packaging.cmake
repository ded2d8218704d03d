# The Debian package: `cpack -G DEB` in the build folder writes
# jianyun_VERSION_ARCH.deb from the install rules. The libraries the program
# links (Qt 6, FluidSynth) are found by dpkg-shlibdeps; the fonts, a General
# MIDI SoundFont and the MIME database are named here.
file(READ ${PROJECT_SOURCE_DIR}/share/org.jianyun.jianyun.metainfo.xml metainfo)
if(NOT metainfo MATCHES "<release version=\"${PROJECT_VERSION}\"")
  message(FATAL_ERROR "share/org.jianyun.jianyun.metainfo.xml names no release ${PROJECT_VERSION}")
endif()

set(CPACK_PACKAGE_NAME jianyun)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "简韵工坊")
set(CPACK_PACKAGE_CONTACT "简韵工坊开发者")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "简韵工坊: songs in numbered musical notation (jianpu)")
set(CPACK_PACKAGE_DESCRIPTION
  "An editor for songs in numbered musical notation (jianpu): up to 21 score lines
(chords, melodies, percussion, lyrics) laid out so that what sounds together
stands in one column, automatic chords, bass line and percussion, playback
through a General MIDI synthesiser, .MUS song files, and export to Standard
MIDI File, WAV, PDF and PNG, also from the command line without a display.")
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "fonts-arphic-uming | fonts-wqy-zenhei, timgm6mb-soundfont | sf2-soundfont-gm, shared-mime-info")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# The install rules see DESTDIR set, so they leave the system's MIME and
# desktop databases alone; dpkg's triggers update them on installation.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
