# The pipeline tests make their movies with the audiovisual layer's fixture
# writer.
target_link_libraries(${exe} PRIVATE RavelmossAVFixtures)
target_include_directories(${exe} PRIVATE
  ${CMAKE_BINARY_DIR}/include-internal/RavelmossAV
  ${CMAKE_BINARY_DIR}/include-internal/RavelmossFoundation)

# Every test file sees the printers of times and frame ranges, so a failed
# comparison shows them in words, whichever file's copy the linker keeps.
target_compile_options(${exe} PRIVATE -include ${CMAKE_SOURCE_DIR}/core/pipeline/tests/PipelinePrinting.h)
