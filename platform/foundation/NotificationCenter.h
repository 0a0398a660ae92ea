#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ravelmoss::foundation {

// A process-wide notification centre: a poster names a notification and the
// object it concerns; observers register for a name, optionally for one
// object only. Delivery is synchronous on the posting thread, except for
// observers that ask for the main queue: they run on the main thread, at once
// when the post happens there, else queued to it.
class NotificationCenter {
public:
    // What an observer receives. `object` identifies the poster; it is only
    // compared, never dereferenced by the centre.
    struct Notification {
        std::string name;
        const void* object = nullptr;
    };

    enum class Delivery { postingThread, mainQueue };

    // Ends the observation when destroyed (or on reset()).
    class Observation {
    public:
        Observation() = default;
        Observation(Observation&& other) noexcept;
        Observation& operator=(Observation&& other) noexcept;
        ~Observation();
        void reset();
        explicit operator bool() const { return id_ != 0; }

    private:
        friend class NotificationCenter;
        Observation(NotificationCenter* centre, std::uint64_t id) : centre_(centre), id_(id) {}
        NotificationCenter* centre_ = nullptr;
        std::uint64_t id_ = 0;
    };

    static NotificationCenter& defaultCenter();

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // `object` null: every poster of the name.
    [[nodiscard]] Observation addObserver(std::string name, const void* object, Delivery delivery,
                                          std::function<void(const Notification&)> handler);

    // Any thread.
    void post(const std::string& name, const void* object);

private:
    struct Entry {
        std::uint64_t id = 0;
        std::string name;
        const void* object = nullptr;
        Delivery delivery = Delivery::postingThread;
        // Shared so that a delivery in progress outlives a removal.
        std::shared_ptr<std::function<void(const Notification&)>> handler;
        std::shared_ptr<bool> alive;
    };

    void remove(std::uint64_t id);

    std::mutex lock_;
    std::vector<Entry> entries_;
    std::uint64_t nextID_ = 1;
};

} // namespace ravelmoss::foundation
