# Provides Velmoria::OpenCV, one target for the three OpenCV modules the tool calls.
# Debian ships OpenCV's CMake config only with libopencv-dev, which drags in every module
# and its dependencies; the per-module packages have just headers and libraries, so fall
# back to finding those directly.
set(_velmoria_opencv_modules core imgproc imgcodecs)

find_package(OpenCV QUIET COMPONENTS ${_velmoria_opencv_modules})

add_library(Velmoria::OpenCV INTERFACE IMPORTED)
if(OpenCV_FOUND)
    target_link_libraries(Velmoria::OpenCV INTERFACE opencv_core opencv_imgproc opencv_imgcodecs)
    message(STATUS "OpenCV ${OpenCV_VERSION} from its CMake config")
    set(VelmoriaOpenCV_FOUND TRUE)
    return()
endif()

find_path(VELMORIA_OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4)
set(_velmoria_opencv_libraries)
set(VelmoriaOpenCV_FOUND TRUE)
foreach(_module IN LISTS _velmoria_opencv_modules)
    string(TOUPPER ${_module} _upper)
    find_library(VELMORIA_OPENCV_${_upper}_LIBRARY opencv_${_module})
    if(NOT VELMORIA_OPENCV_${_upper}_LIBRARY)
        set(VelmoriaOpenCV_FOUND FALSE)
    endif()
    list(APPEND _velmoria_opencv_libraries ${VELMORIA_OPENCV_${_upper}_LIBRARY})
endforeach()
if(NOT VELMORIA_OPENCV_INCLUDE_DIR)
    set(VelmoriaOpenCV_FOUND FALSE)
endif()

if(VelmoriaOpenCV_FOUND)
    target_include_directories(Velmoria::OpenCV INTERFACE ${VELMORIA_OPENCV_INCLUDE_DIR})
    # imgcodecs and imgproc need core: list it last for static linkers.
    list(REVERSE _velmoria_opencv_libraries)
    target_link_libraries(Velmoria::OpenCV INTERFACE ${_velmoria_opencv_libraries})
    message(STATUS "OpenCV modules: ${VELMORIA_OPENCV_INCLUDE_DIR}; ${_velmoria_opencv_libraries}")
endif()
