# The kernel check must see the title kernels, also those in files no test
# references: link the whole archive.
target_link_options(${exe} PRIVATE -Wl,--whole-archive $<TARGET_FILE:RavelmossRenderers> -Wl,--no-whole-archive)
