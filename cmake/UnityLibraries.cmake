# Each layer's sources are compiled a few files of one folder at a time as one
# translation unit, like the tests (UnityTests.cmake): the files of a folder
# share most of their headers, and parsing them once per batch rather than
# once per file is most of what a cold build costs.
#
# A batch holds files of one folder only, so the files that meet in a unit are
# the ones written side by side. Files whose file-local helpers clash with a
# neighbour's are compiled on their own, from the list below. Two kinds of
# clash matter:
#   - the same name and signature (a helper, a type, a constant) in two files:
#     the unit fails to build with "redefinition of"; list the file here;
#   - the same function name with other parameter types in two files: the
#     unit builds, but a call in one file may now choose the other file's
#     overload and silently compute something else.
# A file-scope "using namespace" leaks into the files after it in its unit
# in the same way. cmake/UnityCheck.py lists both kinds and the files to
# compile alone: run it when adding a file-local helper.
set(RAVELMOSS_LIBRARY_UNITY_BATCH 8 CACHE STRING "Library files of one folder compiled together as one unit (0: one at a time)")
set(RAVELMOSS_SOURCES_COMPILED_ALONE
  core/render/SharedImageContext.cpp
  core/transitions/scripted/PropCache.cpp
  Ravelmoss/canvas/CanvasOverlayView.cpp
  Ravelmoss/document/NewProjectModel.cpp
  Ravelmoss/document/ProjectFormatView.cpp
  Ravelmoss/inspector/OverlayPanel.cpp
  Ravelmoss/inspector/TextEffectPanel.cpp
  Ravelmoss/timeline/TimelineLayout.cpp
  core/analysis/Captions.cpp
  core/effects/BreathPuffs.cpp
  core/effects/CameraAndCinemaLensKernels.cpp
  core/effects/GroundFog.cpp
  core/effects/LensFlare.cpp
  core/effects/LookDispatcher.cpp
  core/effects/Rainfall.cpp
  core/effects/VideoAndBroadcastLooks.cpp
  core/effects/particles/CinemaLooks.cpp
  core/effects/particles/Confetti.cpp
  core/effects/particles/Fire.cpp
  core/effects/particles/Fireworks.cpp
  core/effects/particles/Meadow.cpp
  core/effects/vision/FaceFinder.cpp
  core/effects/vision/FaceLock.cpp
  core/effects/vision/MachineVision.cpp
  core/effects/vision/MatteCoverage.cpp
  core/effects/vision/MotionFlow.cpp
  core/effects/vision/MotionTracker.cpp
  core/effects/vision/ObjectFinder.cpp
  core/model/EffectKind.cpp
  core/model/ProjectAudioEdits.cpp
  core/model/TextEffect.cpp
  core/model/TextEffectKind.cpp
  core/model/TextOverlayAppearance.cpp
  core/model/TitlePreset.cpp
  core/render/kit/LightningBolts.cpp
  core/render/stage/GlassPane.cpp
  core/render/stage/Stage.cpp
  core/titles/TextRendererInScene.cpp
  core/titles/TextRendererLayout.cpp
  core/titles/TitleSpritesAtlas.cpp
  core/titles/TitleSpritesPieces.cpp
  core/transitions/ClassicTransitions.cpp
  core/transitions/EnhanceTransition.cpp
  core/transitions/PencilSketchTransition.cpp
  core/transitions/TransitionDispatch.cpp
  core/transitions/scripted/CubePuzzle.cpp
  core/transitions/scripted/FaceRecognitionDisplay.cpp
  core/transitions/scripted/PlayCinema.cpp
  platform/av/internal/GPUPictureConverter.cpp
  platform/image/ImageContext.cpp
  platform/image/filters/BlurFilters.cpp
  platform/image/filters/ColorFilters.cpp
  platform/image/filters/CompositingFilters.cpp
  platform/image/filters/FilterCatalog.cpp
  platform/image/filters/GeneratorFilters.cpp
  platform/image/filters/StyliseFilters.cpp
  platform/vision/CatFaceFinder.cpp
  platform/vision/Fingertip.cpp
  platform/vision/ObjectDetector.cpp
  platform/vision/internal/HandModel.cpp
)

# Puts the sources of target into batches of one folder each.
function(ravelmoss_unity_batches target)
  if(NOT RAVELMOSS_LIBRARY_UNITY_BATCH GREATER 1)
    return()
  endif()
  set(folders "")
  foreach(src IN LISTS ARGN)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
    cmake_path(IS_PREFIX CMAKE_BINARY_DIR ${src} generated)
    if(generated OR rel IN_LIST RAVELMOSS_SOURCES_COMPILED_ALONE)
      continue()
    endif()
    get_filename_component(folder ${rel} DIRECTORY)
    string(MAKE_C_IDENTIFIER "${folder}" key)
    if(NOT key IN_LIST folders)
      list(APPEND folders ${key})
      set(files_${key} "")
    endif()
    list(APPEND files_${key} ${src})
  endforeach()
  foreach(key IN LISTS folders)
    # Batches of even size: ten files make two units of five, not eight and two.
    list(LENGTH files_${key} count)
    math(EXPR batches "(${count} + ${RAVELMOSS_LIBRARY_UNITY_BATCH} - 1) / ${RAVELMOSS_LIBRARY_UNITY_BATCH}")
    set(index 0)
    foreach(src IN LISTS files_${key})
      math(EXPR batch "${index} * ${batches} / ${count}")
      set_source_files_properties(${src} PROPERTIES UNITY_GROUP ${key}_${batch})
      math(EXPR index "${index} + 1")
    endforeach()
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()
