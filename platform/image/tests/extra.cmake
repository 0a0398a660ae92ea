# The kernel check must see every kernel that registers itself, also those in
# files no test references: link the whole archive.
target_link_options(${exe} PRIVATE -Wl,--whole-archive $<TARGET_FILE:RavelmossImage> -Wl,--no-whole-archive)
