# The layers of the system and what each may use, written once.
#
# Each layer is one library target built from the sources of its folders
# (globbed, so adding a file needs no CMake change). A layer's headers are
# reachable only through a staging folder of symbolic links that exposes the
# layer's own folders, so a target sees exactly the headers of what it links:
# an include that reaches upward or sideways fails to compile.
#
#   layer target        folders                           may use
set(RAVELMOSS_LAYERS
  "RavelmossBase|base|Threads::Threads"
  "RavelmossModel|core/model|RavelmossBase,nlohmann_json::nlohmann_json,ICU::uc,ICU::i18n,ICU::data"
  "CubePhysics|physics|RavelmossBase,Threads::Threads"
  "RavelmossFoundation|platform/foundation|RavelmossBase,Qt6::Core,OpenSSL::Crypto,Threads::Threads"
  "RavelmossGPU|platform/gpu|RavelmossFoundation,PkgConfig::EPOXY"
  "RavelmossImage|platform/image|RavelmossGPU,RavelmossFoundation"
  "RavelmossDraw|platform/draw|RavelmossImage,Qt6::Gui,PkgConfig::TEXT,ICU::uc,ICU::i18n"
  "RavelmossAV|platform/av|RavelmossImage,RavelmossFoundation,PkgConfig::FFMPEG,PkgConfig::RUBBERBAND,PkgConfig::HEIF,Qt6::Gui,Qt6::Multimedia"
  "RavelmossVision|platform/vision|RavelmossImage,RavelmossFoundation"
  "RavelmossSpeech|platform/speech|RavelmossImage,RavelmossFoundation"
  "RavelmossCore|core/media,core/pipeline,core/effects,core/transitions,core/titles,core/analysis|RavelmossModel,CubePhysics,RavelmossFoundation,RavelmossGPU,RavelmossImage,RavelmossDraw,RavelmossAV,RavelmossVision,RavelmossSpeech,PkgConfig::FFTW"
)

# Environment every test runs in: no display, no GPU, no audio device, and
# Mesa's software renderer so that every machine computes the same pixels.
set(RAVELMOSS_TEST_ENVIRONMENT
  "QT_QPA_PLATFORM=offscreen"
  "LIBGL_ALWAYS_SOFTWARE=1"
  "GALLIUM_DRIVER=llvmpipe"
  "QT_MEDIA_BACKEND=ffmpeg")

set(RAVELMOSS_LIBRARY_TARGETS "" CACHE INTERNAL "")

# Turns the GLSL files below DIRS into a generated source that holds them as
# strings, looked up by their path relative to the folder they sit in.
function(ravelmoss_embed_glsl target)
  set(files "")
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.glsl)
    foreach(f IN LISTS found)
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/${dir} ${f})
      list(APPEND files "${f}|${dir}/${rel}")
    endforeach()
  endforeach()
  if(NOT files)
    return()
  endif()
  set(out ${CMAKE_BINARY_DIR}/embedded/${target}Sources.cpp)
  set(inputs "")
  foreach(entry IN LISTS files)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 f)
    list(APPEND inputs ${f})
  endforeach()
  string(REPLACE ";" "\\;" encoded "${files}")
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DFILES=${encoded}
            -P ${CMAKE_SOURCE_DIR}/cmake/EmbedGLSL.cmake
    DEPENDS ${inputs} ${CMAKE_SOURCE_DIR}/cmake/EmbedGLSL.cmake
    COMMENT "Embedding GLSL sources of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()

function(ravelmoss_add_layer target dirs uses)
  set(sources "")
  set(present FALSE)
  foreach(dir IN LISTS dirs)
    if(EXISTS ${CMAKE_SOURCE_DIR}/${dir})
      set(present TRUE)
      file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*/*.cpp)
      list(FILTER found EXCLUDE REGEX "/tests/")
      list(APPEND sources ${found})
    endif()
  endforeach()
  if(NOT present)
    return()
  endif()

  # Staging folder: build/include/<target>/<folder> -> source folder.
  set(stage ${CMAKE_BINARY_DIR}/include/${target})
  foreach(dir IN LISTS dirs)
    if(EXISTS ${CMAKE_SOURCE_DIR}/${dir})
      get_filename_component(parent ${stage}/${dir} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${dir} ${stage}/${dir} SYMBOLIC)
    endif()
  endforeach()

  # A folder that holds only headers so far still makes a real target.
  if(NOT sources)
    set(placeholder ${CMAKE_BINARY_DIR}/placeholders/${target}.cpp)
    file(WRITE ${placeholder} "// ${target} holds only headers so far.\n")
    set(sources ${placeholder})
  endif()

  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${stage} ${CMAKE_BINARY_DIR}/embedded)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  foreach(dep IN LISTS uses)
    if(TARGET ${dep} OR dep MATCHES "::")
      target_link_libraries(${target} PUBLIC ${dep})
    endif()
  endforeach()
  ravelmoss_embed_glsl(${target} ${dirs})
  set(RAVELMOSS_LIBRARY_TARGETS ${RAVELMOSS_LIBRARY_TARGETS} ${target} CACHE INTERNAL "")

  # One test executable per folder: <folder>/tests/*.cpp.
  foreach(dir IN LISTS dirs)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/tests/*.cpp)
    if(NOT tests)
      continue()
    endif()
    string(REPLACE "/" "_" name "${dir}")
    set(exe ${name}_tests)
    add_executable(${exe} ${tests})
    target_compile_options(${exe} PRIVATE -Wall -Wextra)
    target_link_libraries(${exe} PRIVATE ${target} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${exe} PRIVATE RAVELMOSS_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/tests/extra.cmake)
      include(${CMAKE_SOURCE_DIR}/${dir}/tests/extra.cmake)
    endif()
    gtest_discover_tests(${exe}
      DISCOVERY_MODE PRE_TEST
      TEST_PREFIX "${dir}/"
      PROPERTIES ENVIRONMENT "${RAVELMOSS_TEST_ENVIRONMENT}" TIMEOUT 600)
  endforeach()
endfunction()

function(ravelmoss_add_layers)
  include(GoogleTest)
  foreach(row IN LISTS RAVELMOSS_LAYERS)
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 target)
    list(GET fields 1 dirs)
    list(GET fields 2 uses)
    string(REPLACE "," ";" dirs "${dirs}")
    string(REPLACE "," ";" uses "${uses}")
    ravelmoss_add_layer(${target} "${dirs}" "${uses}")
  endforeach()
endfunction()
