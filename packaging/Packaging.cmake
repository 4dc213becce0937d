# Installing and packaging. `cmake --install` puts every product where Linux
# looks for it: the app and the tool in bin, the plug-ins where hosts scan
# (lib/vst3, lib/lv2), the app's menu entry, icon, project type and AppStream
# data under share, the man pages and the package's documents. CPack turns the
# same install into a Debian package, from the build that is already there:
# the install step does not build anything (CMAKE_SKIP_INSTALL_ALL_DEPENDENCY),
# so packaging after the test build costs no second build.

set(HUSHLING_APP_ID com.orrinax.hushling)
set(_pkg_src ${CMAKE_CURRENT_LIST_DIR})
set(_pkg_out ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${_pkg_out})

set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# What is made from the packaging sources: the man pages with this version,
# gzipped as Debian wants them, the changelog likewise, and the icon's bitmap
# size drawn from its vector source.
find_program(HUSHLING_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(HUSHLING_GZIP gzip REQUIRED)
set(_pkg_made)
foreach(page hushling Hushling)
    configure_file(${_pkg_src}/${page}.1.in ${_pkg_out}/${page}.1 @ONLY)
    add_custom_command(OUTPUT ${_pkg_out}/${page}.1.gz
        COMMAND ${HUSHLING_GZIP} -9nkf ${_pkg_out}/${page}.1
        DEPENDS ${_pkg_src}/${page}.1.in VERBATIM)
    list(APPEND _pkg_made ${_pkg_out}/${page}.1.gz)
endforeach()
configure_file(${_pkg_src}/changelog ${_pkg_out}/changelog COPYONLY)
add_custom_command(OUTPUT ${_pkg_out}/changelog.gz
    COMMAND ${HUSHLING_GZIP} -9nkf ${_pkg_out}/changelog
    DEPENDS ${_pkg_src}/changelog VERBATIM)
add_custom_command(OUTPUT ${_pkg_out}/${HUSHLING_APP_ID}.png
    COMMAND ${HUSHLING_RSVG_CONVERT} -w 256 -h 256 -o ${_pkg_out}/${HUSHLING_APP_ID}.png ${_pkg_src}/${HUSHLING_APP_ID}.svg
    DEPENDS ${_pkg_src}/${HUSHLING_APP_ID}.svg VERBATIM)
list(APPEND _pkg_made ${_pkg_out}/changelog.gz ${_pkg_out}/${HUSHLING_APP_ID}.png)
add_custom_target(hushling_packaging_files ALL DEPENDS ${_pkg_made})

# The products.
install(TARGETS hushling Hushling RUNTIME DESTINATION bin)
if(HUSHLING_BUILD_PLUGIN)
    # The bundles' libraries go through install(TARGETS), so that CPack strips
    # them as it strips the programs; the rest of each bundle is copied.
    install(TARGETS HushlingPlugin_VST3 LIBRARY DESTINATION lib/vst3/Hushling.vst3/Contents/x86_64-linux)
    install(DIRECTORY $<TARGET_FILE_DIR:HushlingPlugin_VST3>/../../ DESTINATION lib/vst3/Hushling.vst3
        PATTERN "*.so" EXCLUDE)
    install(TARGETS HushlingPlugin_LV2 LIBRARY DESTINATION lib/lv2/Hushling.lv2)
    install(DIRECTORY $<TARGET_FILE_DIR:HushlingPlugin_LV2>/ DESTINATION lib/lv2/Hushling.lv2
        PATTERN "*.so" EXCLUDE)
endif()

# The desktop: menu entry, icon, the .hushling project type, AppStream data.
install(FILES ${_pkg_src}/${HUSHLING_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${_pkg_src}/${HUSHLING_APP_ID}.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${_pkg_out}/${HUSHLING_APP_ID}.png DESTINATION share/icons/hicolor/256x256/apps)
install(FILES ${_pkg_src}/${HUSHLING_APP_ID}.mime.xml DESTINATION share/mime/packages RENAME ${HUSHLING_APP_ID}.xml)
install(FILES ${_pkg_src}/${HUSHLING_APP_ID}.metainfo.xml DESTINATION share/metainfo)

# Man pages and the package's documents.
install(FILES ${_pkg_out}/hushling.1.gz ${_pkg_out}/Hushling.1.gz DESTINATION share/man/man1)
install(FILES ${_pkg_src}/copyright ${_pkg_out}/changelog.gz DESTINATION share/doc/hushling)

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME hushling)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Orrinax Audio")
set(CPACK_PACKAGE_CONTACT "Orrinax Audio <support@orrinax.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "drum gate for the close-mic tracks of a multitrack")
# The synopsis is the summary; CPack indents these lines and turns the empty
# one into Debian's paragraph mark.
set(CPACK_PACKAGE_DESCRIPTION
    "Hushling gates the close-mic tracks of a multitrack drum recording (kick,
snare top, snare bottom, toms). It reads every drum track ahead of playback,
finds the hits on every mic, refuses the bleed of the other drums, estimates
each drum's pitch, and turns the kept hits into a gate and a spectral clean
plan per track.

This package holds the plug-in (VST3 with ARA, and LV2), the Hushling app,
which is its own host for a whole drum multitrack, and the hushling
command-line tool.")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://orrinax.example")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps finds what the programs link (FFTW among them); JUCE opens
# the X11 libraries itself when the app makes its window, and JACK when it is
# there.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libxcursor1, libxinerama1, libxrandr2, libxrender1")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libjack-jackd2-0 | libjack0, fonts-urw-base35")
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
include(CPack)
