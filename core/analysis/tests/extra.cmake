# The shot-description tests make their movies with the audiovisual layer's
# fixture writer.
target_sources(${exe} PRIVATE ${CMAKE_SOURCE_DIR}/platform/av/tests/Fixtures.cpp)
target_include_directories(${exe} PRIVATE ${CMAKE_BINARY_DIR}/include-internal/RavelmossAV)
