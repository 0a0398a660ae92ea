#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ravelmoss::foundation {

// The application's reverse-DNS identifier, which names its folders under the
// user's cache and data folders. "Ravelmoss" until the application sets one.
std::string applicationIdentifier();
// Start-up only, before any folder is asked for.
void setApplicationIdentifier(std::string identifier);

// $XDG_CACHE_HOME (when set to an absolute path), else ~/.cache, then the
// application identifier. Empty when the user has no home folder to put it
// in. Creates nothing.
std::filesystem::path cacheRoot();

// cacheRoot() / `kind` ("Reversed", "Mattes"…); empty when there is no root.
// Creates nothing.
std::filesystem::path cacheFolder(std::string_view kind);

} // namespace ravelmoss::foundation
