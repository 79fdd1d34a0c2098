#pragma once

#include "store/changed_tables.h"
#include "store/store_choice.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

namespace garage {

// The shortest time between two refills of one list, however many changes arrive.
inline constexpr std::chrono::milliseconds refill_gap{250};

// Refills one list after other desks' changes: at most once in each refill_gap of steady_now(),
// and never while a handler runs, so a handler and its boxes always find the rows they began with.
// A change that cannot be taken in at once waits, and later changes join it.
class RefillPacer : public QObject
{
    Q_OBJECT

public:
    RefillPacer(QObject* owner, std::function<void()> refill);
    // The same for a refill that is told what was announced since the last one.
    RefillPacer(QObject* owner, std::function<void(const Announcement& since)> refill);

    // Another desk changed the store.
    void changed(const Announcement& what = Announcement::everything());
    // Runs the waiting refill if it may run now; otherwise looks again when it may.
    void run_when_due();
    bool waiting() const { return waiting_; }

private:
    std::function<void(const Announcement&)> refill_;
    bool waiting_ = false;
    Announcement since_; // what the waiting refill takes in
    std::optional<std::chrono::steady_clock::time_point> last_;
    QTimer again_;
};

// Has refill run, paced, whenever another desk commits a change to one of the tables shown on the
// store's server, or one that does not say which tables it changed, and once each time the desk
// begins to listen, at first and after its connection was lost. Nothing on the embedded file.
void follow_changes(QObject* owner, const Store& store, TableSet shown, std::function<void()> refill);
// The same for a list that can take in some announced changes without reading all its rows again.
void follow_changes(QObject* owner, const Store& store, TableSet shown,
                    std::function<void(const Announcement& since)> refill);

} // namespace garage
