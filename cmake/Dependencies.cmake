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
