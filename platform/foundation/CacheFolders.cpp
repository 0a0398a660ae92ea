/*
 * Builds cache paths afresh on each call from the environment, the password database and a name
 * kept under a lock, so a later change of name affects only paths built afterwards. An empty path
 * means no base folder was found, and callers must test for it.
 */
#include "platform/foundation/CacheFolders.h"

#include <cstdlib>
#include <mutex>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace ravelmoss::foundation {
namespace {

std::mutex identifierLock;
// Hold `identifierLock` for as long as the returned reference is in use.
std::string& identifierStorage()
{
    static std::string identifier;
    return identifier;
}

std::filesystem::path homeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return home;
    // The strings in `entry` point into this buffer; returning `pw_dir` as a path copies it in
    // time.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without a record gives 0 with `found` null.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        *found->pw_dir == '/')
        return found->pw_dir;
    return {};
}

} // namespace

std::string applicationIdentifier()
{
    std::lock_guard guard(identifierLock);
    const std::string& identifier = identifierStorage();
    return identifier.empty() ? std::string("Ravelmoss") : identifier;
}

void setApplicationIdentifier(std::string identifier)
{
    std::lock_guard guard(identifierLock);
    identifierStorage() = std::move(identifier);
}

std::filesystem::path cacheRoot()
{
    std::filesystem::path base;
    // The XDG rule: a relative value is invalid and ignored.
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/')
        base = cache;
    else if (auto home = homeFolder(); !home.empty())
        base = home / ".cache";
    else
        return {};
    return base / applicationIdentifier();
}

std::filesystem::path cacheFolder(std::string_view kind)
{
    auto root = cacheRoot();
    // Joining onto an empty root would give a relative path such as "Mattes", under the working
    // directory.
    return root.empty() ? root : root / std::string(kind);
}

} // namespace ravelmoss::foundation
