#include "platform/foundation/FileMoves.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ravelmoss::foundation {

std::error_code moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to)
{
#ifdef SYS_renameat2
    // RENAME_NOREPLACE, which older C libraries do not name.
    constexpr unsigned noReplace = 1u << 0;
    if (syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), noReplace) == 0)
        return {};
    const int error = errno;
    // File systems without the flag (some network ones) answer EINVAL; a
    // kernel without the call ENOSYS. Fall back to link and unlink, which
    // refuses an existing name just as well.
    if (error != EINVAL && error != ENOSYS)
        return std::error_code(error, std::generic_category());
#endif
    if (::link(from.c_str(), to.c_str()) != 0)
        return std::error_code(errno, std::generic_category());
    ::unlink(from.c_str());
    return {};
}

} // namespace ravelmoss::foundation
