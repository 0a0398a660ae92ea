# Each folder's tests are compiled a few files at a time as one translation
# unit: the test files share most of their headers (GoogleTest, the model,
# the image framework), and parsing those once per batch rather than once per
# file more than halves the time the tests take to build. Sixteen to a unit
# rather than eight takes a further sixth to a quarter off a folder's units
# (the widget tests' Qt headers cost the most to parse); a unit of sixteen
# needs about a gigabyte to compile.
#
# Each test file keeps its helpers and tests in a namespace named for the file
# (namespace ravelmoss { namespace writerTests { namespace { ... } } }), so
# that no two files of a unit clash; the UnityClashes test checks it (see
# UnityLibraries.cmake). Files not yet put in order are compiled on their own,
# from the list below.
set(RAVELMOSS_UNITY_BATCH 16 CACHE STRING "Test files compiled together as one unit (0: one at a time)")
set(RAVELMOSS_TESTS_COMPILED_ALONE
)
