# Fails unless the Windows program carries its icon, its manifest and the version information
# Explorer's Properties show, all of the project's version.
# Run with -DPROGRAM=... -DWINDRES=... -DVERSION=...
execute_process(COMMAND ${WINDRES} -i ${PROGRAM} -O rc OUTPUT_VARIABLE resources
                RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "cannot read the resources of ${PROGRAM}")
endif()
set(expected
    "VALUE \"FileDescription\", \"Velmoria saved photos converter\""
    "VALUE \"FileVersion\", \"${VERSION}\""
    "VALUE \"ProductName\", \"velmoria-photos\""
    "VALUE \"ProductVersion\", \"${VERSION}\""
    "VALUE \"LegalCopyright\", \"Copyright (c) 2026 The velmoria-photos developers. MIT License.\""
    "VALUE \"OriginalFilename\", \"velmoria-photos.exe\""
    "RT_GROUP_ICON"
    "RT_MANIFEST")
foreach(line IN LISTS expected)
    string(FIND "${resources}" "${line}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${PROGRAM} lacks ${line}")
    endif()
endforeach()
string(REGEX MATCH "FILEVERSION [0-9]+, *[0-9]+, *[0-9]+" fileversion "${resources}")
string(REPLACE "." ", *" pattern "FILEVERSION ${VERSION}")
if(NOT fileversion MATCHES "^${pattern}$")
    message(FATAL_ERROR "${PROGRAM}: ${fileversion} is not ${VERSION}")
endif()
message(STATUS "${PROGRAM}: version ${VERSION}, icon and manifest")
