# Each folder's tests are compiled a few files at a time as one translation
# unit: the test files share most of their headers (GoogleTest, the model,
# the image framework), and parsing those once per batch rather than once per
# file more than halves the time the tests take to build.
#
# Test files whose file-local helpers share a name with another test file's
# in the same folder are compiled on their own. When a new test file fails to
# build with "redefinition of" an anonymous helper, add it here (or give the
# helper a name of its own).
set(RAVELMOSS_UNITY_BATCH 8 CACHE STRING "Test files compiled together as one unit (0: one at a time)")
set(RAVELMOSS_TESTS_COMPILED_ALONE
  Ravelmoss/canvas/tests/CanvasOverlayViewTests.cpp
  Ravelmoss/document/tests/NewProjectTests.cpp
  Ravelmoss/document/tests/ProjectPackageTests.cpp
  Ravelmoss/inspector/tests/TitleTests.cpp
  Ravelmoss/timeline/tests/TimelineLayoutTests.cpp
  core/effects/tests/EffectLooksTests.cpp
  core/effects/tests/EffectProbeTests.cpp
  core/effects/tests/FaceLockTests.cpp
  core/effects/tests/FireflyAndDustTests.cpp
  core/effects/tests/FireworkTests.cpp
  core/effects/tests/GlowGeneratorTests.cpp
  core/effects/tests/LensFlareTests.cpp
  core/effects/tests/MachineVisionTests.cpp
  core/effects/tests/ParticleKindsTests.cpp
  core/media/tests/PersonMatteTests.cpp
  core/model/tests/TitleAppearanceTests.cpp
  core/model/tests/TitleArrangementTests.cpp
  core/model/tests/TransitionKindTests.cpp
  core/model/tests/TransitionScriptTests.cpp
  core/pipeline/tests/EndToEndTests.cpp
  core/pipeline/tests/ScaledDrawingTests.cpp
  core/render/tests/CompositingPrimitivesTests.cpp
  core/render/tests/StageRenderTests.cpp
  platform/av/tests/TrackDecoderTests.cpp
  platform/av/tests/VideoCompositionTests.cpp
  platform/av/tests/WriterTests.cpp
  platform/gpu/tests/SceneTargetTests.cpp
  platform/image/tests/FilterCompositingTests.cpp
)
