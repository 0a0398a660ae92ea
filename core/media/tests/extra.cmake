# The media tests make their movies with the audiovisual layer's fixture
# writer, and run the main queue with the foundation tests' event loop.
target_link_libraries(${exe} PRIVATE RavelmossAVFixtures)
target_include_directories(${exe} PRIVATE
  ${CMAKE_BINARY_DIR}/include-internal/RavelmossAV
  ${CMAKE_BINARY_DIR}/include-internal/RavelmossFoundation)
