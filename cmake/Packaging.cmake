# What the three downloads hold, and CPack's settings for them:
#   Windows (MinGW, self-contained)    cpack -G ZIP   velmoria-photos-VERSION-windows-x86_64.zip
#   Linux, self-contained              cpack -G TGZ   velmoria-photos-VERSION-linux-x86_64.tar.gz
#   Linux, linked to Debian's OpenCV   cpack -G DEB   velmoria-photos_VERSION_amd64.deb
include(GNUInstallDirs)

if(WIN32 OR VELMORIA_SELF_CONTAINED)
    # One folder a player unpacks: the program, what to do with it, and the licences.
    install(TARGETS velmoria-photos DESTINATION .)
    install(FILES docs/players.txt DESTINATION . RENAME README.txt)
    install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
    if(OpenCV_INSTALL_PATH AND EXISTS ${OpenCV_INSTALL_PATH}/LICENSE)
        # OpenCV is linked into the program.
        install(FILES ${OpenCV_INSTALL_PATH}/LICENSE DESTINATION . RENAME LICENSE-OpenCV.txt)
    endif()
    if(WIN32)
        set(_platform windows)
        set(CPACK_GENERATOR ZIP)
    else()
        set(_platform linux)
        set(CPACK_GENERATOR TGZ)
    endif()
    set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-${_platform}-x86_64)
else()
    install(TARGETS velmoria-photos)
    install(FILES docs/players.txt DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME README)
    install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
    set(CPACK_GENERATOR DEB)
endif()

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_PACKAGE_VENDOR "The velmoria-photos developers")
set(CPACK_PACKAGE_CONTACT "The velmoria-photos developers")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# The OpenCV runtime libraries the program links, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${PROJECT_DESCRIPTION}
 Velmoria saves each photo a player takes as a file that only the game can show.
 velmoria-photos turns a folder of them into 320 x 228 BMP pictures beside them.")

include(CPack)
