# Every outside library the build uses, found once. Which layer may use which
# is decided in Layers.cmake.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n data)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Multimedia OpenGL Test)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)

pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET
  libavformat libavcodec libavutil libswscale libswresample libavfilter)
pkg_check_modules(RUBBERBAND REQUIRED IMPORTED_TARGET rubberband)
pkg_check_modules(FFTW REQUIRED IMPORTED_TARGET fftw3f)
pkg_check_modules(HEIF REQUIRED IMPORTED_TARGET libheif)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(TEXT REQUIRED IMPORTED_TARGET harfbuzz freetype2 fontconfig)
# Offline speech recognition with the US English model of Debian's packages.
# Their pkg-config files name an include folder that the packages don't
# install (the headers sit in the multiarch folder), so the target is made
# from the folders that exist.
pkg_check_modules(SPEECH REQUIRED pocketsphinx sphinxbase)
set(speech_includes "")
foreach(dir IN LISTS SPEECH_INCLUDE_DIRS)
  if(EXISTS ${dir})
    list(APPEND speech_includes ${dir})
  endif()
endforeach()
add_library(RavelmossSpeechEngine INTERFACE IMPORTED)
target_include_directories(RavelmossSpeechEngine INTERFACE ${speech_includes})
target_link_libraries(RavelmossSpeechEngine INTERFACE ${SPEECH_LINK_LIBRARIES})
add_library(PkgConfig::SPEECH ALIAS RavelmossSpeechEngine)

# OpenCV's narrow modules (Debian's libopencv-dev would pull in VTK, GDAL and
# Qt 5), which ship neither a CMake package nor a pkg-config file of their
# own: found by hand and gathered into one imported target.
find_path(OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
set(OPENCV_LIBRARIES "")
foreach(module core imgproc video objdetect dnn saliency)
  find_library(OPENCV_${module}_LIBRARY opencv_${module} REQUIRED)
  list(APPEND OPENCV_LIBRARIES ${OPENCV_${module}_LIBRARY})
endforeach()
add_library(OpenCV::Vision INTERFACE IMPORTED)
set_target_properties(OpenCV::Vision PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${OPENCV_INCLUDE_DIR}
  INTERFACE_LINK_LIBRARIES "${OPENCV_LIBRARIES}")
