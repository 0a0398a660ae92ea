# The thumbnail tests make their movies with the audiovisual layer's fixture
# writer.
target_link_libraries(${exe} PRIVATE RavelmossAVFixtures)
target_include_directories(${exe} PRIVATE ${CMAKE_BINARY_DIR}/include-internal/RavelmossAV)
# The icon helper's tests start the application itself as a helper.
add_dependencies(${exe} Ravelmoss)
target_compile_definitions(${exe} PRIVATE RAVELMOSS_APPLICATION="$<TARGET_FILE:Ravelmoss>")
