# The player's tests run the main queue with the foundation tests' event loop.
target_include_directories(${exe} PRIVATE ${CMAKE_BINARY_DIR}/include-internal/RavelmossFoundation)
