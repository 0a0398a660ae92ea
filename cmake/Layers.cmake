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
  "RavelmossAV|platform/av|RavelmossImage,RavelmossFoundation,PkgConfig::FFMPEG,PkgConfig::RUBBERBAND,PkgConfig::HEIF,PkgConfig::JPEG,Qt6::Gui,Qt6::Multimedia"
  "RavelmossVision|platform/vision|RavelmossImage,RavelmossFoundation,OpenCV::Vision"
  "RavelmossSpeech|platform/speech|RavelmossAV,RavelmossImage,RavelmossFoundation,PkgConfig::SPEECH"
  "RavelmossMedia|core/media,core/analysis|RavelmossModel,RavelmossAV,RavelmossVision,RavelmossSpeech,RavelmossImage,RavelmossDraw,RavelmossFoundation,PkgConfig::FFTW"
  "RavelmossRender|core/render|RavelmossModel,CubePhysics,RavelmossImage,RavelmossDraw,RavelmossGPU,RavelmossFoundation"
  "RavelmossRenderers|core/effects,core/transitions,core/titles|RavelmossRender,RavelmossMedia,RavelmossVision,RavelmossModel,CubePhysics,RavelmossImage,RavelmossDraw"
  "RavelmossPipeline|core/pipeline|RavelmossRenderers,RavelmossRender,RavelmossMedia,RavelmossAV,RavelmossModel"
  "RavelmossApp|Ravelmoss/document,Ravelmoss/controls,Ravelmoss/editor,Ravelmoss/viewer,Ravelmoss/timeline,Ravelmoss/inspector,Ravelmoss/library,Ravelmoss/canvas|RavelmossPipeline,RavelmossRenderers,RavelmossRender,RavelmossMedia,RavelmossAV,RavelmossVision,RavelmossSpeech,RavelmossDraw,RavelmossImage,RavelmossGPU,RavelmossFoundation,RavelmossModel,CubePhysics,Qt6::Widgets"
)

# Environment every test runs in: no display, no GPU, no audio device, and
# Mesa's software renderer so that every machine computes the same pixels.
# Tests draw thousands of small programs on tiny frames, so the software
# renderer spends most of their time compiling, not drawing: skipping its
# optimisation passes and compiling for 4-wide vectors halves that, and
# neither changes what a program computes. The application keeps the
# defaults, where drawing full frames is what costs. Every test program
# keeps its cache in a folder of its own that it removes (the test kit's
# ProcessFolders.h), so the compiled programs are kept in the build folder
# instead, where the test programs of a run share them.
set(RAVELMOSS_TEST_ENVIRONMENT
  "QT_QPA_PLATFORM=offscreen"
  "LIBGL_ALWAYS_SOFTWARE=1"
  "GALLIUM_DRIVER=llvmpipe"
  "GALLIVM_PERF=nopt"
  "LP_NATIVE_VECTOR_WIDTH=128"
  "QT_MEDIA_BACKEND=ffmpeg"
  "MESA_SHADER_CACHE_DIR=${CMAKE_BINARY_DIR}/test-shader-cache")

set(RAVELMOSS_LIBRARY_TARGETS "" CACHE INTERNAL "")
set(RAVELMOSS_TEST_CODE_OPTIMIZATION "-O1" CACHE STRING "Optimisation of the test executables' own files in Release builds")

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
  # The declaration of the lookup, for the layer's own sources and the layers
  # above: #include "<target>Sources.h". Written at configure time (it does
  # not depend on the GLSL files) and only when it changes.
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/embedded/${target}Sources.h CONTENT
"// Made by the build with ${target}Sources.cpp, which holds the GLSL files of
// ${target} as text. Do not edit.
#pragma once

#include <string_view>

namespace ravelmoss::embedded {
// The text of an embedded GLSL file by its path from the repository root
// (\"core/effects/kernels/rainfall.glsl\"), or empty if there is none.
std::string_view ${target}Sources(std::string_view pathFromRepositoryRoot);
} // namespace ravelmoss::embedded
" @ONLY)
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
      file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*/*.cpp
         ${CMAKE_SOURCE_DIR}/${dir}/*/*/*.cpp)
      list(FILTER found EXCLUDE REGEX "/(tests|testing)/")
      list(APPEND sources ${found})
    endif()
  endforeach()
  if(NOT present)
    return()
  endif()

  # Two staging folders. The public one, build/include/<target>, mirrors the
  # layer's headers except those in internal/ and tests/ subfolders: it is all
  # that the layers above see. The internal one, build/include-internal/<target>,
  # links whole folders for the layer's own sources and tests.
  set(stage ${CMAKE_BINARY_DIR}/include/${target})
  set(internal ${CMAKE_BINARY_DIR}/include-internal/${target})
  file(REMOVE_RECURSE ${stage} ${internal})
  foreach(dir IN LISTS dirs)
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${dir})
      continue()
    endif()
    get_filename_component(parent ${internal}/${dir} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${dir} ${internal}/${dir} SYMBOLIC)
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/${dir}
         ${CMAKE_SOURCE_DIR}/${dir}/*.h ${CMAKE_SOURCE_DIR}/${dir}/*.def)
    list(FILTER headers EXCLUDE REGEX "(^|/)(internal|tests)/")
    foreach(header IN LISTS headers)
      get_filename_component(parent ${stage}/${dir}/${header} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${dir}/${header} ${stage}/${dir}/${header} SYMBOLIC)
    endforeach()
  endforeach()
  file(MAKE_DIRECTORY ${stage})

  # A folder that holds only headers so far still makes a real target.
  if(NOT sources)
    set(placeholder ${CMAKE_BINARY_DIR}/placeholders/${target}.cpp)
    file(WRITE ${placeholder} "// ${target} holds only headers so far.\n")
    set(sources ${placeholder})
  endif()

  add_library(${target} STATIC ${sources})
  ravelmoss_unity_batches(${target} ${sources})
  target_include_directories(${target} PRIVATE ${internal} PUBLIC ${stage} ${CMAKE_BINARY_DIR}/embedded)
  ravelmoss_warnings(${target})
  if(target STREQUAL "RavelmossRenderers")
    # The dispatch tables cover every kind in order; the switches below them
    # have no default, so a kind added to the catalogue and forgotten in one
    # of them fails the build instead of drawing nothing.
    target_compile_options(${target} PRIVATE -Werror=switch)
  endif()
  foreach(dep IN LISTS uses)
    if(TARGET ${dep} OR dep MATCHES "::")
      target_link_libraries(${target} PUBLIC ${dep})
    endif()
  endforeach()
  if("Qt6::Widgets" IN_LIST uses)
    # moc reads the headers that declare QObjects, so they are sources too.
    foreach(dir IN LISTS dirs)
      file(GLOB_RECURSE qt_headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.h)
      list(FILTER qt_headers EXCLUDE REGEX "/tests/")
      target_sources(${target} PRIVATE ${qt_headers})
    endforeach()
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
  endif()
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
    ravelmoss_warnings(${exe})
    if(CMAKE_BUILD_TYPE STREQUAL "Release")
      # The test files themselves are optimised less than the layers they
      # test: three quarters of a test unit's compile goes to optimising and
      # generating the tests' own bodies, most of which run once, while the
      # code under test (the layers' archives) stays as users get it.
      target_compile_options(${exe} PRIVATE ${RAVELMOSS_TEST_CODE_OPTIMIZATION})
    endif()
    target_include_directories(${exe} PRIVATE ${internal})
    if(RAVELMOSS_UNITY_BATCH GREATER 1)
      set_target_properties(${exe} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${RAVELMOSS_UNITY_BATCH})
      foreach(test IN LISTS tests)
        file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${test})
        if(rel IN_LIST RAVELMOSS_TESTS_COMPILED_ALONE)
          set_source_files_properties(${test} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
      endforeach()
    endif()
    if("Qt6::Widgets" IN_LIST uses)
      # Widget tests need a QApplication before any test runs.
      set_target_properties(${exe} PROPERTIES AUTOMOC ON)
      target_link_libraries(${exe} PRIVATE ${target} GTest::gtest GTest::gmock Qt6::Test RavelmossGuiTestMain)
    else()
      target_link_libraries(${exe} PRIVATE ${target} GTest::gtest GTest::gmock RavelmossTestMain)
    endif()
    target_compile_definitions(${exe} PRIVATE RAVELMOSS_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    # Exported symbols let a crash's stack name our functions
    # (base/testing/CrashReport.h).
    set_target_properties(${exe} PROPERTIES ENABLE_EXPORTS ON)
    if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/tests/extra.cmake)
      include(${CMAKE_SOURCE_DIR}/${dir}/tests/extra.cmake)
    endif()
    ravelmoss_add_test_suites(${exe} "${dir}/" "${RAVELMOSS_TEST_ENVIRONMENT}" 600)
  endforeach()
endfunction()

function(ravelmoss_add_layers)
  # The test programs' entry points; each gives its program folders of its
  # own (base/testing/ProcessFolders.h). A testing/ folder holds test kits,
  # never part of its layer.
  add_library(RavelmossTestMain STATIC ${CMAKE_SOURCE_DIR}/base/testing/TestMain.cpp)
  ravelmoss_warnings(RavelmossTestMain)
  target_link_libraries(RavelmossTestMain PUBLIC GTest::gtest RavelmossBase)
  add_library(RavelmossGuiTestMain STATIC ${CMAKE_SOURCE_DIR}/Ravelmoss/testing/GuiTestMain.cpp)
  ravelmoss_warnings(RavelmossGuiTestMain)
  target_link_libraries(RavelmossGuiTestMain PUBLIC Qt6::Widgets GTest::gtest RavelmossFoundation)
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
