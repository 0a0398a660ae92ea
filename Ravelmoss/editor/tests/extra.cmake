# The editor tests import and export tiny movies made with the audiovisual
# layer's fixture writer, and read what they export with the media layer's
# test helpers.
target_link_libraries(${exe} PRIVATE RavelmossAVFixtures)
target_include_directories(${exe} PRIVATE ${CMAKE_BINARY_DIR}/include-internal/RavelmossAV
                                          ${CMAKE_BINARY_DIR}/include-internal/RavelmossMedia)
