/*
 * Keeps spent keys apart from waiting messages: take() empties only the messages, so a key added
 * once is refused from then on.
 */
#include "Ravelmoss/editor/OnceNotices.h"

#include <utility>

namespace ravelmoss {

bool OnceNotices::add(const std::string& key, std::string message)
{
    if (!told_.insert(key).second)
        return false;
    pending_.push_back(std::move(message));
    return true;
}

std::string OnceNotices::take()
{
    std::string text;
    for (const std::string& message : pending_)
        text += (text.empty() ? "" : "\n\n") + message;
    pending_.clear();
    return text;
}

} // namespace ravelmoss
