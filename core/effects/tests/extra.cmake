# The kernel check must see every kernel that registers itself, also those in
# files no test references: link the whole archives of the layers that
# declare kernels.
target_link_options(${exe} PRIVATE -Wl,--whole-archive $<TARGET_FILE:RavelmossRenderers> $<TARGET_FILE:RavelmossRender> $<TARGET_FILE:RavelmossImage> -Wl,--no-whole-archive)
