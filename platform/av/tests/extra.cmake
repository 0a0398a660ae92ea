# The player's tests run the main queue with the foundation tests' event loop.
target_include_directories(${exe} PRIVATE ${CMAKE_BINARY_DIR}/include-internal/RavelmossFoundation)

# The fixture writer makes the tiny movies of this folder's tests and of the
# layers above; compiled once, into a library of its own, rather than into
# every test executable that makes movies.
add_library(RavelmossAVFixtures STATIC ${CMAKE_SOURCE_DIR}/platform/av/tests/Fixtures.cpp
  ${CMAKE_SOURCE_DIR}/platform/av/tests/DamageFixtures.cpp)
ravelmoss_warnings(RavelmossAVFixtures)
target_include_directories(RavelmossAVFixtures PUBLIC ${CMAKE_BINARY_DIR}/include-internal/RavelmossAV)
target_link_libraries(RavelmossAVFixtures PUBLIC RavelmossAV)
get_target_property(av_test_sources ${exe} SOURCES)
list(REMOVE_ITEM av_test_sources ${CMAKE_SOURCE_DIR}/platform/av/tests/Fixtures.cpp
  ${CMAKE_SOURCE_DIR}/platform/av/tests/DamageFixtures.cpp)
set_property(TARGET ${exe} PROPERTY SOURCES ${av_test_sources})
target_link_libraries(${exe} PRIVATE RavelmossAVFixtures)
