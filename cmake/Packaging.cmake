# What gets installed. scripts/release packs the downloads from it: the ZIP (the self-contained
# Windows program) and the tarball and the .deb (the self-contained, static Linux program).
include(GNUInstallDirs)

if(NOT VELMORIA_SELF_CONTAINED)
    install(TARGETS velmoria-photos)
    install(FILES docs/velmoria-photos.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    return()
endif()

# One folder a player unpacks: the program, what to do with it, and the notice of everything in
# it, so the build fails rather than ship without OpenCV's licence.
if(NOT OpenCV_INSTALL_PATH OR NOT EXISTS ${OpenCV_INSTALL_PATH}/LICENSE)
    message(FATAL_ERROR "OpenCV's LICENSE is not in its install folder (${OpenCV_INSTALL_PATH}): "
                        "build OpenCV with scripts/build-opencv")
endif()
if(WIN32)
    set(_platform windows)
else()
    set(_platform linux)
endif()
set(_notices ${PROJECT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt)
execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/make-notices ${_platform}
                        ${OpenCV_INSTALL_PATH} ${_notices}
                RESULT_VARIABLE _failed)
if(_failed)
    message(FATAL_ERROR "scripts/make-notices could not write the third-party notices")
endif()

# Text files as the player's system writes them: CR LF line ends on Windows.
function(velmoria_text_file output)
    set(text "")
    foreach(input IN LISTS ARGN)
        file(READ ${input} part)
        string(APPEND text "${part}")
    endforeach()
    string(CONFIGURE "${text}" text @ONLY)
    if(WIN32)
        string(REPLACE "\n" "\r\n" text "${text}")
    endif()
    file(WRITE ${PROJECT_BINARY_DIR}/package/${output} "${text}")
    install(FILES ${PROJECT_BINARY_DIR}/package/${output} DESTINATION .)
endfunction()

install(TARGETS velmoria-photos DESTINATION .)
if(WIN32)
    velmoria_text_file(README.txt ${PROJECT_SOURCE_DIR}/docs/players.txt
                       ${PROJECT_SOURCE_DIR}/docs/players-windows.txt)
else()
    velmoria_text_file(README.txt ${PROJECT_SOURCE_DIR}/docs/players.txt)
    install(FILES docs/velmoria-photos.1 packaging/linux/velmoria-photos.desktop DESTINATION .)
    install(DIRECTORY packaging/linux/icons/ DESTINATION icons/hicolor)
endif()
velmoria_text_file(LICENSE.txt ${PROJECT_SOURCE_DIR}/LICENSE)
velmoria_text_file(THIRD-PARTY-NOTICES.txt ${_notices})
