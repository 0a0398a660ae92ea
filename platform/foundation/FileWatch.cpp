#include "platform/foundation/FileWatch.h"

#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SerialQueue.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <map>
#include <cerrno>
#include <cstdint>
#include <climits>
#include <deque>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravelmoss::foundation {
namespace {

// What a folder that holds watched entries is watched for: its entries
// coming, going, written or touched. Every watched folder is also watched
// for itself being renamed or removed.
constexpr std::uint32_t kEntryEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB;
constexpr std::uint32_t kSelfEvents = IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR;

std::string parentOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string lastComponent(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isFolder(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// `path` lies inside `folder` (or is it).
bool isWithin(const std::string& path, const std::string& folder)
{
    if (folder == "/")
        return !path.empty() && path.front() == '/';
    return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '/');
}

// A path without "." and ".." steps, doubled or trailing slashes.
std::string tidied(const std::string& path)
{
    std::vector<std::string> steps;
    std::size_t at = 0;
    while (at <= path.size()) {
        const std::size_t next = std::min(path.find('/', at), path.size());
        const std::string step = path.substr(at, next - at);
        if (step == "..") {
            if (!steps.empty())
                steps.pop_back();
        } else if (!step.empty() && step != ".") {
            steps.push_back(step);
        }
        at = next + 1;
    }
    std::string joined;
    for (const std::string& step : steps)
        joined += "/" + step;
    return joined.empty() ? "/" : joined;
}

std::vector<std::string> stepsOf(const std::string& path)
{
    std::vector<std::string> steps;
    std::size_t at = 0;
    while (at <= path.size()) {
        const std::size_t next = std::min(path.find('/', at), path.size());
        if (next > at)
            steps.push_back(path.substr(at, next - at));
        at = next + 1;
    }
    return steps;
}

// The way to a path as the system goes it: every link met on the way,
// named by where it stands with the links before it followed, and where
// the way ends.
struct Traced {
    std::string at = "/";
    std::vector<std::string> links;
    // Nothing stands at `at`: nor below it, where the rest of the way goes.
    bool missing = false;
};

// Goes on from `traced` (a folder with every link before it followed) by
// `steps`, following links as the system would, and as far as they lead: a
// link's own link is followed in turn.
void follow(Traced& traced, std::deque<std::string> steps)
{
    // As many links as the system itself follows on one way, so that a
    // ring of links ends.
    constexpr int kMostLinks = 40;
    int followed = 0;
    if (traced.missing) {
        for (const std::string& rest : steps)
            traced.at += "/" + rest;
        traced.at = tidied(traced.at);
        return;
    }
    while (!steps.empty()) {
        const std::string step = std::move(steps.front());
        steps.pop_front();
        if (step == ".")
            continue;
        if (step == "..") {
            traced.at = parentOf(traced.at);
            continue;
        }
        std::string next = (traced.at == "/" ? "" : traced.at) + "/" + step;
        struct stat status {};
        if (::lstat(next.c_str(), &status) != 0) {
            // Nothing stands there: the rest of the way is as it is named.
            for (const std::string& rest : steps)
                next += "/" + rest;
            traced.at = tidied(next);
            traced.missing = true;
            return;
        }
        if (!S_ISLNK(status.st_mode) || followed++ == kMostLinks) {
            traced.at = std::move(next);
            continue;
        }
        char target[PATH_MAX];
        const ssize_t length = ::readlink(next.c_str(), target, sizeof target);
        traced.links.push_back(next);
        if (length <= 0) {
            traced.at = std::move(next);
            continue;
        }
        const std::string leads(target, std::size_t(length));
        if (leads.front() == '/')
            traced.at.assign(1, '/');
        const std::vector<std::string> more = stepsOf(leads);
        steps.insert(steps.begin(), more.begin(), more.end());
    }
}

// Traces the ways to many paths, going the way to each folder once: the
// files of a project lie in a few folders.
class Tracer {
public:
    // `path` is absolute and tidied.
    Traced trace(const std::string& path)
    {
        if (path == "/")
            return {};
        Traced traced = folder(parentOf(path));
        follow(traced, {lastComponent(path)});
        return traced;
    }

private:
    const Traced& folder(const std::string& name)
    {
        if (auto found = folders_.find(name); found != folders_.end())
            return found->second;
        Traced traced = trace(name);
        return folders_.emplace(name, std::move(traced)).first->second;
    }

    std::unordered_map<std::string, Traced> folders_;
};

} // namespace

namespace watching {

// The one notice channel of the process, shared by every watch: a user's
// programs together may hold only so many of them (128 by default). The
// system keeps one watch per folder in it; each FileWatch says what it wants
// of a folder, and the folder is asked for all of it. Main thread only.
class NoticeChannel {
public:
    struct Listener {
        virtual void notice(const inotify_event& event) = 0;
        // Every notice of a read has been handed out.
        virtual void settle() = 0;
        virtual void lost() = 0; // the system dropped notices
    };

    static NoticeChannel& shared()
    {
        static NoticeChannel* channel = [] {
            auto* made = new NoticeChannel; // lives for the process
            // The channel closes with the event loop it reads in.
            qAddPostRoutine([] { NoticeChannel::shared().close(); });
            return made;
        }();
        return *channel;
    }

    bool start()
    {
        if (fd_ >= 0)
            return true;
        if (closed_ || !isMainThread())
            return false;
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0) {
            closed_ = true;
            return false;
        }
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { read(); });
        return true;
    }

    // Asks the folder at `name` for `mask` on `who`'s behalf; its watch, or
    // -1 when the system refuses.
    int watch(const std::string& name, std::uint32_t mask, Listener* who)
    {
        if (fd_ < 0)
            return -1;
        // Added to what others asked of the same folder.
        const int wd = ::inotify_add_watch(fd_, name.c_str(), mask | IN_MASK_ADD);
        if (wd < 0)
            return -1;
        Watch& watch = watches_[wd];
        watch.name = name;
        watch.wanted[who] = mask;
        watch.applied |= mask;
        apply(wd, watch);
        return wd;
    }

    void unwatch(int wd, Listener* who)
    {
        auto found = watches_.find(wd);
        if (found == watches_.end())
            return;
        found->second.wanted.erase(who);
        if (found->second.wanted.empty()) {
            ::inotify_rm_watch(fd_, wd);
            watches_.erase(found);
            return;
        }
        apply(wd, found->second);
    }

private:
    struct Watch {
        std::string name;
        std::map<Listener*, std::uint32_t> wanted;
        std::uint32_t applied = 0;
    };

    // The folder asked for exactly what its listeners want.
    void apply(int wd, Watch& watch)
    {
        std::uint32_t all = 0;
        for (const auto& [listener, mask] : watch.wanted)
            all |= mask;
        if (all != watch.applied && ::inotify_add_watch(fd_, watch.name.c_str(), all) == wd)
            watch.applied = all;
    }

    void read()
    {
        alignas(inotify_event) char buffer[16384];
        std::set<Listener*> told;
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got <= 0)
                break;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + event->len);
                if (event->mask & IN_Q_OVERFLOW) {
                    for (const auto& [wd, watch] : watches_)
                        for (const auto& [listener, mask] : watch.wanted)
                            told.insert(listener);
                    for (Listener* listener : told)
                        listener->lost();
                    continue;
                }
                auto found = watches_.find(event->wd);
                if (found == watches_.end())
                    continue;
                std::vector<Listener*> listeners;
                for (const auto& [listener, mask] : found->second.wanted)
                    listeners.push_back(listener);
                for (Listener* listener : listeners) {
                    listener->notice(*event);
                    told.insert(listener);
                }
                // The folder is no longer at its name: its watch, which
                // follows the folder wherever it went, goes.
                if (event->mask & (IN_MOVE_SELF | IN_DELETE_SELF | IN_IGNORED | IN_UNMOUNT)) {
                    if (!(event->mask & IN_IGNORED))
                        ::inotify_rm_watch(fd_, event->wd);
                    watches_.erase(event->wd);
                }
            }
        }
        for (Listener* listener : told)
            listener->settle();
    }

    void close()
    {
        notifier_.reset();
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        closed_ = true;
        watches_.clear();
    }

    int fd_ = -1;
    bool closed_ = false;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unordered_map<int, Watch> watches_;
};

} // namespace watching

using watching::NoticeChannel;

struct FileWatch::Impl final : NoticeChannel::Listener {
    Changed changed;
    Options options;
    bool started = false;
    std::unique_ptr<QTimer> quietTimer;
    std::unique_ptr<QTimer> longestTimer;

    // Where each watched path is watched from: the nearest existing folder on
    // its way (its own folder, usually) and the entry of that folder on the
    // way to it (its own name, usually). A path is watched because it was
    // added, or because the way to one added meets a link and passes there.
    struct Anchor {
        std::string folder;
        std::string entry;
        bool watched = false; // the system took the folder's watch
        bool named = false;   // added as it stands
        // The added paths whose ways lead here through links.
        std::vector<std::string> through;
    };
    std::unordered_map<std::string, Anchor> paths;
    // For each added path whose way meets a link: the rest of the way (each
    // link met and where the last one leads), watched on its behalf. The
    // system's watch of a folder hears nothing of what happens where a link
    // in it leads.
    std::unordered_map<std::string, std::vector<std::string>> ways;

    // A folder the system watches: for itself (every folder above an anchor)
    // and, when it anchors paths, for its entries.
    struct Folder {
        int wd = -1;
        // Anchors at or below it: the watch goes when none is left.
        std::size_t users = 0;
        // The watched paths waiting on each of its entries.
        std::unordered_map<std::string, std::unordered_set<std::string>> waiting;
    };
    std::unordered_map<std::string, Folder> folders;
    // A folder reached by two names (a link) has one watch: the system's
    // watches are per folder, not per name.
    std::unordered_map<int, std::set<std::string>> namesOfWatch;
    // What each watch asks the system for now.
    std::unordered_map<int, std::uint32_t> masks;
    std::size_t unwatched = 0;

    // Added paths to be told.
    std::set<std::string> pending;
    // Watched paths to be watched from elsewhere once the notices of a read are in.
    std::set<std::string> moved;
    // Added paths whose ways may lead elsewhere now (a link put, changed or
    // taken away), traced again once the notices of a read are in.
    std::unordered_set<std::string> retraced;

    bool start()
    {
        if (started)
            return true;
        if (!NoticeChannel::shared().start())
            return false;
        started = true;
        quietTimer = std::make_unique<QTimer>();
        quietTimer->setSingleShot(true);
        longestTimer = std::make_unique<QTimer>();
        longestTimer->setSingleShot(true);
        QObject::connect(quietTimer.get(), &QTimer::timeout, quietTimer.get(), [this] { tell(); });
        QObject::connect(longestTimer.get(), &QTimer::timeout, longestTimer.get(), [this] { tell(); });
        return true;
    }

    ~Impl()
    {
        for (const auto& [wd, names] : namesOfWatch)
            NoticeChannel::shared().unwatch(wd, this);
    }

    bool isAdded(const std::string& path) const
    {
        const auto found = paths.find(path);
        return found != paths.end() && found->second.named;
    }

    // What the system is asked to report for the folder watch `wd`: the
    // union over the names it is reached by.
    std::uint32_t maskOf(int wd) const
    {
        std::uint32_t mask = kSelfEvents;
        if (auto names = namesOfWatch.find(wd); names != namesOfWatch.end())
            for (const std::string& name : names->second)
                if (auto folder = folders.find(name); folder != folders.end() && !folder->second.waiting.empty())
                    mask |= kEntryEvents;
        return mask;
    }

    // Gives the folder its watch, or asks it for the events it now needs;
    // false when the system refuses.
    bool arm(const std::string& name, Folder& folder)
    {
        NoticeChannel& channel = NoticeChannel::shared();
        if (folder.wd >= 0) {
            const std::uint32_t mask = maskOf(folder.wd);
            if (masks[folder.wd] == mask)
                return true;
            const int wd = channel.watch(name, mask, this);
            if (wd == folder.wd) {
                masks[wd] = mask;
                return true;
            }
            // Another folder stands at the name now: it is watched afresh.
            if (wd >= 0)
                channel.unwatch(wd, this);
            disarm(name, folder);
        }
        const bool entries = !folder.waiting.empty();
        const std::uint32_t mask = kSelfEvents | (entries ? kEntryEvents : 0);
        const int wd = channel.watch(name, mask, this);
        if (wd < 0)
            return false;
        folder.wd = wd;
        namesOfWatch[wd].insert(name);
        masks[wd] = mask;
        // Reached by another name too: the watch asks for what both need.
        if (const std::uint32_t both = maskOf(wd); both != mask && channel.watch(name, both, this) == wd)
            masks[wd] = both;
        return true;
    }

    void disarm(const std::string& name, Folder& folder)
    {
        if (folder.wd < 0)
            return;
        auto names = namesOfWatch.find(folder.wd);
        if (names != namesOfWatch.end()) {
            names->second.erase(name);
            if (names->second.empty()) {
                namesOfWatch.erase(names);
                masks.erase(folder.wd);
                NoticeChannel::shared().unwatch(folder.wd, this);
            }
        }
        folder.wd = -1;
    }

    // The folders from `folder` up to the root.
    static std::vector<std::string> upward(const std::string& folder)
    {
        std::vector<std::string> chain{folder};
        while (chain.back() != "/")
            chain.push_back(parentOf(chain.back()));
        return chain;
    }

    // Watches `path` from where it can be watched now.
    void place(const std::string& path, Anchor& placed)
    {
        // The nearest folder on the way that exists, and the entry of it on the way.
        std::string folder = parentOf(path);
        std::string entry = lastComponent(path);
        while (folder != "/" && !isFolder(folder)) {
            entry = lastComponent(folder);
            folder = parentOf(folder);
        }
        placed.folder = folder;
        placed.entry = entry;
        placed.watched = true;
        for (const std::string& above : upward(folder)) {
            Folder& watched = folders[above];
            ++watched.users;
            if (above == folder)
                watched.waiting[entry].insert(path);
            if (!arm(above, watched) && above == folder)
                placed.watched = false;
        }
        if (!placed.watched)
            ++unwatched;
    }

    void unplace(const std::string& path, const Anchor& anchor)
    {
        if (!anchor.watched)
            --unwatched;
        for (const std::string& above : upward(anchor.folder)) {
            auto folder = folders.find(above);
            if (folder == folders.end())
                continue;
            if (above == anchor.folder) {
                auto waiting = folder->second.waiting.find(anchor.entry);
                if (waiting != folder->second.waiting.end()) {
                    waiting->second.erase(path);
                    if (waiting->second.empty())
                        folder->second.waiting.erase(waiting);
                }
            }
            if (--folder->second.users == 0) {
                disarm(above, folder->second);
                folders.erase(folder);
            } else if (above == anchor.folder && folder->second.waiting.empty()) {
                // No entry of it is wanted now: it is watched for itself alone.
                arm(above, folder->second);
            }
        }
    }

    // Watches `path` on behalf of the added path `owner` (itself, when it
    // was added as it stands).
    void hold(const std::string& path, const std::string& owner)
    {
        auto [found, fresh] = paths.try_emplace(path);
        Anchor& anchor = found->second;
        if (owner == path)
            anchor.named = true;
        else
            anchor.through.push_back(owner);
        if (fresh)
            place(path, anchor);
    }

    void release(const std::string& path, const std::string& owner)
    {
        auto found = paths.find(path);
        if (found == paths.end())
            return;
        Anchor& anchor = found->second;
        if (owner == path)
            anchor.named = false;
        else
            std::erase(anchor.through, owner);
        if (anchor.named || !anchor.through.empty())
            return;
        unplace(path, anchor);
        paths.erase(found);
        moved.erase(path);
    }

    // Watches the way to the added path `path` as it stands now: every link
    // on it and where the last one leads, letting go of what it passed
    // before and no longer does.
    void trace(const std::string& path, Tracer& tracer)
    {
        const Traced traced = tracer.trace(path);
        std::vector<std::string> way;
        if (!traced.links.empty()) {
            way = traced.links;
            way.push_back(traced.at);
            std::sort(way.begin(), way.end());
            way.erase(std::unique(way.begin(), way.end()), way.end());
            std::erase(way, path);
        }
        auto found = ways.find(path);
        if (found == ways.end() && way.empty())
            return;
        const std::vector<std::string> before = found == ways.end() ? std::vector<std::string>{} : found->second;
        if (before == way)
            return;
        // Held anew before the old is let go, so that a folder both pass
        // keeps its watch throughout.
        for (const std::string& step : way)
            if (std::find(before.begin(), before.end(), step) == before.end())
                hold(step, path);
        for (const std::string& step : before)
            if (std::find(way.begin(), way.end(), step) == way.end())
                release(step, path);
        if (way.empty())
            ways.erase(path);
        else
            ways[path] = std::move(way);
    }

    // Watches the paths again from where each can be watched now. All are
    // let go first, so that no folder keeps the watch of one that has gone
    // from its name.
    void reanchor(const std::set<std::string>& moving)
    {
        std::vector<std::string> present;
        for (const std::string& path : moving)
            if (auto found = paths.find(path); found != paths.end()) {
                unplace(path, found->second);
                present.push_back(path);
            }
        for (const std::string& path : present)
            place(path, paths.at(path));
    }

    // Something happened at the watched path `path`: the added paths it
    // stands for are told, and their ways looked at again.
    void heard(const std::string& path, const Anchor& anchor)
    {
        if (anchor.named) {
            pending.insert(path);
            retraced.insert(path);
        }
        for (const std::string& owner : anchor.through) {
            pending.insert(owner);
            retraced.insert(owner);
        }
    }

    void lost() override
    {
        // The system dropped notices: anything may have changed.
        for (const auto& [path, anchor] : paths) {
            heard(path, anchor);
            moved.insert(path);
        }
    }

    void notice(const inotify_event& event) override
    {
        auto names = namesOfWatch.find(event.wd);
        if (names == namesOfWatch.end())
            return;
        const std::vector<std::string> folderNames(names->second.begin(), names->second.end());
        if (event.mask & (IN_MOVE_SELF | IN_DELETE_SELF | IN_IGNORED | IN_UNMOUNT)) {
            // The folder is no longer at its name, nor is anything below it;
            // the channel lets its watch go.
            namesOfWatch.erase(names);
            masks.erase(event.wd);
            for (const std::string& name : folderNames) {
                if (auto folder = folders.find(name); folder != folders.end())
                    folder->second.wd = -1;
                for (const auto& [path, anchor] : paths)
                    if (isWithin(path, name)) {
                        heard(path, anchor);
                        moved.insert(path);
                    }
            }
            return;
        }
        if (event.len == 0)
            return;
        for (const std::string& name : folderNames) {
            auto folder = folders.find(name);
            if (folder == folders.end())
                continue;
            auto waiting = folder->second.waiting.find(event.name);
            if (waiting == folder->second.waiting.end())
                continue;
            const std::string entryPath = (name == "/" ? "" : name) + "/" + event.name;
            for (const std::string& path : waiting->second) {
                if (auto anchor = paths.find(path); anchor != paths.end())
                    heard(path, anchor->second);
                // A folder on the way came or went: the path is watched from
                // nearer or further now.
                if (path != entryPath)
                    moved.insert(path);
            }
        }
    }

    void settle() override
    {
        reanchor(moved);
        moved.clear();
        Tracer tracer;
        for (const std::string& path : std::exchange(retraced, {}))
            if (isAdded(path))
                trace(path, tracer);
        if (pending.empty())
            return;
        quietTimer->start(options.quiet);
        if (!longestTimer->isActive())
            longestTimer->start(options.longest);
    }

    void tell()
    {
        quietTimer->stop();
        longestTimer->stop();
        if (pending.empty())
            return;
        std::vector<std::string> told(pending.begin(), pending.end());
        pending.clear();
        if (changed)
            changed(told);
    }
};

FileWatch::FileWatch(Changed changed, Options options) : impl_(std::make_unique<Impl>())
{
    impl_->changed = std::move(changed);
    impl_->options = options;
}

FileWatch::~FileWatch()
{
    // Its owner may go on another thread (the last job holding it ends
    // there); the system's watch and its timers belong to the main thread,
    // and go there.
    // The job alone owns it then: a reference kept here until this returns
    // would be the last one whenever the main thread runs the job first.
    if (impl_->started && !isMainThread()) {
        Impl* impl = impl_.release();
        runOnMainQueue([impl] { delete impl; });
    }
}

void FileWatch::add(const std::string& path)
{
    const std::string named = tidied(path);
    if (named == "/" || impl_->isAdded(named))
        return;
    if (!impl_->start()) {
        Impl::Anchor& anchor = impl_->paths[named];
        anchor.folder = parentOf(named);
        anchor.entry = lastComponent(named);
        anchor.named = true;
        ++impl_->unwatched;
        return;
    }
    impl_->hold(named, named);
    Tracer tracer;
    impl_->trace(named, tracer);
}

void FileWatch::remove(const std::string& path)
{
    const std::string named = tidied(path);
    if (!impl_->isAdded(named))
        return;
    if (!impl_->started) {
        impl_->paths.erase(named);
        --impl_->unwatched;
        return;
    }
    if (auto way = impl_->ways.find(named); way != impl_->ways.end()) {
        const std::vector<std::string> steps = std::move(way->second);
        impl_->ways.erase(way);
        for (const std::string& step : steps)
            impl_->release(step, named);
    }
    impl_->release(named, named);
    impl_->pending.erase(named);
    impl_->retraced.erase(named);
}

bool FileWatch::watches(const std::string& path) const
{
    return impl_->isAdded(tidied(path));
}

bool FileWatch::isComplete() const
{
    return impl_->unwatched == 0;
}

std::size_t FileWatch::folderWatchCount() const
{
    return impl_->namesOfWatch.size();
}

} // namespace ravelmoss::foundation
