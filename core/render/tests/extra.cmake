# The kernel check must see every kernel of this layer, also those in files
# no test references: link the whole archive.
target_link_options(${exe} PRIVATE -Wl,--whole-archive $<TARGET_FILE:RavelmossRender> -Wl,--no-whole-archive)
