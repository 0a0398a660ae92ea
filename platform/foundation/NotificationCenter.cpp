/*
 * Keeps handlers under a name and calls them when that name is posted. addObserver stores an entry
 * and hands back an Observation carrying its id; resetting or destroying that token removes the
 * entry and clears the alive flag shared with copies of it. post copies the matching entries under
 * the lock, then works from the copies, calling handlers directly or through the main queue.
 */
#include "platform/foundation/NotificationCenter.h"

#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SerialQueue.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace ravelmoss::foundation {

NotificationCenter::Observation::Observation(Observation&& other) noexcept
    : centre_(std::exchange(other.centre_, nullptr)), id_(std::exchange(other.id_, 0))
{
}

NotificationCenter::Observation& NotificationCenter::Observation::operator=(Observation&& other) noexcept
{
    // Without this check a self-move would reset the token and end its own observation.
    if (this != &other) {
        reset();
        centre_ = std::exchange(other.centre_, nullptr);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

NotificationCenter::Observation::~Observation()
{
    reset();
}

void NotificationCenter::Observation::reset()
{
    if (centre_ && id_)
        centre_->remove(id_);
    centre_ = nullptr;
    id_ = 0;
}

NotificationCenter& NotificationCenter::defaultCenter()
{
    // Never destroyed: observers may end theirs during static destruction.
    static auto* centre = new NotificationCenter;
    return *centre;
}

NotificationCenter::Observation NotificationCenter::addObserver(std::string name, const void* object,
                                                                Delivery delivery,
                                                                std::function<void(const Notification&)> handler)
{
    std::lock_guard guard(lock_);
    const std::uint64_t id = nextID_++;
    entries_.push_back(Entry{id, std::move(name), object, delivery,
                             std::make_shared<std::function<void(const Notification&)>>(std::move(handler)),
                             std::make_shared<bool>(true)});
    return Observation(this, id);
}

void NotificationCenter::remove(std::uint64_t id)
{
    std::lock_guard guard(lock_);
    auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == id; });
    if (found == entries_.end())
        return;
    // A queued delivery checks this flag on the main thread; removal on the
    // main thread therefore stops it, as observers expect.
    *found->alive = false;
    entries_.erase(found);
}

void NotificationCenter::post(const std::string& name, const void* object)
{
    // Handlers run from this copy once the lock is released: one that adds or ends an observation
    // takes the same non-recursive mutex and would deadlock otherwise. An observer added by a
    // handler is not called for the current post.
    std::vector<Entry> matching;
    {
        std::lock_guard guard(lock_);
        for (const Entry& entry : entries_)
            if (entry.name == name && (!entry.object || entry.object == object))
                matching.push_back(entry);
    }
    const Notification notification{name, object};
    const bool onMain = isMainThread();
    for (const Entry& entry : matching) {
        if (entry.delivery == Delivery::mainQueue && !onMain) {
            // The job captures copies because both locals may be gone when it runs. The copied
            // entry shares its alive flag with the stored one, so a removal in between still
            // shows.
            runOnMainQueue([entry, notification] {
                if (*entry.alive)
                    (*entry.handler)(notification);
            });
            continue;
        }
        // An observer removed by an earlier handler of this post is skipped.
        if (*entry.alive)
            (*entry.handler)(notification);
    }
}

} // namespace ravelmoss::foundation
