# Fails unless the program needs nothing a player may lack: on Windows only system DLLs; on Linux
# nothing at all (no loader, no shared library, no way to load one), loaded at a random address.
# Run with -DPROGRAM=... and -DOBJDUMP=... (Windows) or -DREADELF=... (Linux).
if(OBJDUMP)
    execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
    string(REGEX MATCHALL "DLL Name: [^\r\n]+" needed "${dump}")
    string(REPLACE "DLL Name: " "" needed "${needed}")
    if(failed OR NOT needed)
        message(FATAL_ERROR "cannot read what ${PROGRAM} needs")
    endif()
    foreach(library IN LISTS needed)
        string(TOLOWER "${library}" lower)
        if(NOT lower MATCHES "^(kernel32|msvcrt|user32|advapi32|bcrypt|ntdll|shell32)\\.dll$")
            message(FATAL_ERROR "${PROGRAM} needs ${library}, which players may not have")
        endif()
        message(STATUS "needs ${library}")
    endforeach()
    return()
endif()

execute_process(COMMAND ${READELF} --file-header --program-headers --dynamic --dyn-syms ${PROGRAM}
                OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed OR NOT dump MATCHES "LOAD")
    message(FATAL_ERROR "cannot read ${PROGRAM}")
endif()
if(dump MATCHES "INTERP|Shared library: \\[([^]]+)\\]")
    message(FATAL_ERROR "${PROGRAM} is not static: ${CMAKE_MATCH_0}")
endif()
# Static and still position-independent (static-pie), so that the kernel loads it at a random
# address.
if(NOT dump MATCHES "Type: +DYN")
    message(FATAL_ERROR "${PROGRAM} is not position-independent: it always loads at one address")
endif()
# Nothing may load a shared object. Static glibc keeps its loader for one thing, character-set
# conversions outside the C locale, which only libstdc++'s named locales reach; the program never
# leaves the C locale. Anything else that references the loader (an OpenCV plugin, NSS) fails.
file(READ ${LINK_MAP} map)
string(REGEX MATCHALL "[^\n]*\\((dlopen|__dlopen|dlmopen|dlsym|__libc_dlopen_mode|_dl_open|iconv_open|__nss_[a-z_]+)\\)\n"
       references "${map}")
foreach(reference IN LISTS references)
    string(STRIP "${reference}" reference)
    if(NOT reference MATCHES "libc\\.a\\((gconv_dl|dl-libc|rtld_static_init)\\.o\\) " AND
       NOT reference MATCHES "libstdc\\+\\+\\.a\\([a-z_]+\\.o\\) \\(iconv_open\\)$")
        message(FATAL_ERROR "${PROGRAM} can load shared objects at run time: ${reference}")
    endif()
    message(STATUS "only glibc's conversions reach the loader: ${reference}")
endforeach()
message(STATUS "${PROGRAM} is static")
