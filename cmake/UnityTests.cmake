# Each folder's tests are compiled a few files at a time as one translation
# unit: the test files share most of their headers (GoogleTest, the model,
# the image framework), and parsing those once per batch rather than once per
# file more than halves the time the tests take to build.
#
# Each test file keeps its helpers and tests in a namespace named for the file
# (namespace ravelmoss { namespace writerTests { namespace { ... } } }), so
# that no two files of a unit clash; the UnityClashes test checks it (see
# UnityLibraries.cmake). Files not yet put in order are compiled on their own,
# from the list below.
set(RAVELMOSS_UNITY_BATCH 8 CACHE STRING "Test files compiled together as one unit (0: one at a time)")
set(RAVELMOSS_TESTS_COMPILED_ALONE
  core/transitions/tests/CubePuzzleTests.cpp
  core/transitions/tests/CubeTransitionTests.cpp
  core/transitions/tests/CutoutSitcomTests.cpp
  core/transitions/tests/CutoutStickerTests.cpp
  core/transitions/tests/DrawnLookTransitionTests.cpp
  core/transitions/tests/FacialRecognitionTests.cpp
  core/transitions/tests/FilmTransitionTests.cpp
  core/transitions/tests/FloodTransitionTests.cpp
  core/transitions/tests/GameTransitionTests.cpp
  core/transitions/tests/LensTransitionTests.cpp
  core/transitions/tests/MovieTransitionTests.cpp
  core/transitions/tests/PlayCinemaTests.cpp
  core/transitions/tests/PlayTransitionTests.cpp
  core/transitions/tests/RearProjectionTests.cpp
  core/transitions/tests/SpinningHeadlineTests.cpp
  core/transitions/tests/StageTransitionTests.cpp
  core/transitions/tests/TransitionDispatchTests.cpp
  core/transitions/tests/TvTransitionTests.cpp
  core/transitions/tests/WipeTransitionTests.cpp
)
