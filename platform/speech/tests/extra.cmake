# The speech tests write their sound files with the audiovisual layer's fixtures.
target_link_libraries(${exe} PRIVATE RavelmossAVFixtures)
