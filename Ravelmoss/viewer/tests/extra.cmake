# The viewer's tests make their movies and tones with the audiovisual layer's
# fixtures, their photos with the pipeline tests' and run the main queue with
# the foundation tests' event loop.
target_link_libraries(${exe} PRIVATE RavelmossAVFixtures)
target_include_directories(${exe} PRIVATE
  ${CMAKE_BINARY_DIR}/include-internal/RavelmossAV
  ${CMAKE_BINARY_DIR}/include-internal/RavelmossFoundation
  ${CMAKE_BINARY_DIR}/include-internal/RavelmossPipeline)
