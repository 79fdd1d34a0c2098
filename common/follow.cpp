#include "common/follow.h"

#include "common/clock.h"
#include "common/guard.h"
#include "store/change_listener.h"

#include <QPointer>
#include <QSocketNotifier>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace garage {
namespace {

// How long a desk waits before it tries again to listen on a server it lost.
constexpr std::chrono::milliseconds listen_retry{1000};

// A connect under way on its own thread, and the watch that waits for it: none once the watch is
// gone, when what the connect gives is closed unseen.
class ChangeWatch;
struct Attempt
{
    std::mutex lock;
    ChangeWatch* waiting;
};

// What one connect gave: a connection that listens, or why there is none.
struct Outcome
{
    ChangeListener::Opened conn{nullptr, nullptr};
    std::string failure;
};

// The one listener of a desk's store, watched on the event loop for the lists that follow it. It
// listens while a list follows, and closes when the last one goes. The connect runs on a thread of
// its own, as a server that does not answer would hold it for as long as the system waits, and the
// desk's windows work meanwhile.
class ChangeWatch : public QObject
{
public:
    explicit ChangeWatch(std::shared_ptr<ChangeListener> listener) : listener_(std::move(listener))
    {
        retry_.setSingleShot(true);
        connect(&retry_, &QTimer::timeout, this, [this] {
            if (!followers_.empty())
                start();
        });
    }
    ~ChangeWatch() override
    {
        abandon();
        const auto found = watches().find(listener_.get());
        if (found != watches().end() && found->second == this)
            watches().erase(found);
    }

    static ChangeWatch& of(const std::shared_ptr<ChangeListener>& listener)
    {
        auto& known = watches();
        auto found = known.find(listener.get());
        if (found == known.end())
            found = known.emplace(listener.get(), new ChangeWatch(listener)).first;
        return *found->second;
    }

    void add(RefillPacer* pacer, TableSet shown)
    {
        followers_.push_back({pacer, shown});
        connect(pacer, &QObject::destroyed, this, [this] { drop_gone(); });
        if (!notifier_ && !retry_.isActive() && !attempt_)
            start();
    }

private:
    static std::map<ChangeListener*, ChangeWatch*>& watches()
    {
        static std::map<ChangeListener*, ChangeWatch*> known;
        return known;
    }

    // Connects on a thread of its own; connected() takes what it gives on the event loop.
    void start()
    {
        notifier_.reset();
        if (listener_->listening()) {
            watch();
            return;
        }
        attempt_ = std::make_shared<Attempt>();
        attempt_->waiting = this;
        std::thread([attempt = attempt_, uri = listener_->uri()] {
            auto outcome = std::make_shared<Outcome>();
            try {
                outcome->conn = ChangeListener::open(uri);
            } catch (const std::exception& e) {
                outcome->failure = e.what();
            }
            const std::lock_guard hold(attempt->lock);
            if (attempt->waiting)
                QMetaObject::invokeMethod(
                    attempt->waiting,
                    [watch = attempt->waiting, attempt, outcome] { watch->connected(attempt, *outcome); },
                    Qt::QueuedConnection);
        }).detach();
    }

    void connected(const std::shared_ptr<Attempt>& attempt, Outcome& outcome)
    {
        // One given up on while its result was on the way is closed unseen.
        if (attempt != attempt_)
            return;
        attempt_.reset();
        if (!outcome.conn) {
            // Said once while the server stays away, not at every try to listen again.
            if (!said_failure_)
                std::cerr << "follow_changes failed: " << outcome.failure << std::endl;
            said_failure_ = true;
            retry_.start(listen_retry);
            return;
        }
        said_failure_ = false;
        listener_->adopt(std::move(outcome.conn));
        watch();
        // What changed before the desk listened is not known.
        announce(Announcement::everything());
    }

    void watch()
    {
        notifier_ = std::make_unique<QSocketNotifier>(listener_->socket(), QSocketNotifier::Read);
        connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { arrived(); });
    }

    // Whatever the connect under way gives is closed unseen.
    void abandon()
    {
        const std::shared_ptr<Attempt> attempt = std::exchange(attempt_, nullptr);
        if (!attempt)
            return;
        const std::lock_guard hold(attempt->lock);
        attempt->waiting = nullptr;
    }

    void arrived()
    {
        Announcement changed;
        if (listener_->take([&](std::string_view payload) { changed |= Announcement::read(payload); }) > 0)
            announce(changed);
        if (!listener_->listening()) {
            // The socket of a lost connection stays readable: it is watched no more.
            notifier_.reset();
            retry_.start(listen_retry);
        }
    }

    void announce(const Announcement& changed)
    {
        for (const Follower& follower : std::vector(followers_))
            if (follower.pacer && follower.shown.meets(changed.tables))
                follower.pacer->changed(changed);
    }

    void drop_gone()
    {
        std::erase_if(followers_, [](const Follower& f) { return f.pacer.isNull(); });
        if (!followers_.empty())
            return;
        // No list follows any more: nothing is watched or tried again until one does.
        retry_.stop();
        abandon();
        notifier_.reset();
        // Announcements nobody reads would pile up on the server.
        listener_->close();
        watches().erase(listener_.get());
        deleteLater();
    }

    std::shared_ptr<ChangeListener> listener_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer retry_;
    std::shared_ptr<Attempt> attempt_; // the connect under way, if any
    bool said_failure_ = false;
    struct Follower
    {
        QPointer<RefillPacer> pacer;
        TableSet shown; // the tables whose rows its list shows
    };
    std::vector<Follower> followers_;
};

} // namespace

RefillPacer::RefillPacer(QObject* owner, std::function<void()> refill)
    : RefillPacer(owner, [refill = std::move(refill)](const Announcement&) { refill(); })
{
}

RefillPacer::RefillPacer(QObject* owner, std::function<void(const Announcement&)> refill)
    : QObject(owner), refill_(std::move(refill))
{
    again_.setSingleShot(true);
    connect(&again_, &QTimer::timeout, this, [this] { run_when_due(); });
}

void RefillPacer::changed(const Announcement& what)
{
    if (waiting_)
        since_ |= what;
    else
        since_ = what;
    waiting_ = true;
    run_when_due();
}

void RefillPacer::run_when_due()
{
    if (!waiting_)
        return;
    // A handler's boxes run their own event loop: the refill waits until the handler has ended.
    if (running_handlers() > 0) {
        again_.start(std::chrono::milliseconds(50));
        return;
    }
    const auto now = steady_now();
    if (last_ && now - *last_ < refill_gap) {
        again_.start(std::chrono::duration_cast<std::chrono::milliseconds>(refill_gap - (now - *last_)));
        return;
    }
    waiting_ = false;
    last_ = now;
    try {
        refill_(std::exchange(since_, {}));
    } catch (const std::exception& e) {
        std::cerr << "refill failed: " << e.what() << std::endl;
    }
}

void follow_changes(QObject* owner, const Store& store, TableSet shown, std::function<void()> refill)
{
    follow_changes(owner, store, shown, [refill = std::move(refill)](const Announcement&) { refill(); });
}

void follow_changes(QObject* owner, const Store& store, TableSet shown,
                    std::function<void(const Announcement&)> refill)
{
    const auto listener = store.changes();
    if (!listener)
        return;
    ChangeWatch::of(listener).add(new RefillPacer(owner, std::move(refill)), shown);
}

} // namespace garage
