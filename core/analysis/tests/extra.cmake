# The shot-description tests make their movies with the audiovisual layer's
# fixture writer.
target_link_libraries(${exe} PRIVATE RavelmossAVFixtures)
target_include_directories(${exe} PRIVATE ${CMAKE_BINARY_DIR}/include-internal/RavelmossAV)
