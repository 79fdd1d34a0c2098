/*
 * Turns a store failure into the text for the person at the desk, choosing the sentence by the
 * failure's kind and filling in the server's name, the lock wait or the missing right.
 */
#include "store/failure_box.h"

#include "store/store.h"

namespace garage {

QString failure_box_text(const Store& store, const StoreError& e)
{
    // Tested before the kind of store, since an embedded store would otherwise return the empty
    // text.
    if (e.failure() == StoreFailure::outcome_unknown)
        return QString::fromUtf8(e.what());
    if (!store.on_server())
        return {};
    const QString server = QString::fromStdString(store.name());
    switch (e.failure()) {
    case StoreFailure::connection_lost:
        return "Could not reach the database server " + server +
               ". Nothing was changed; try again once it is back.";
    case StoreFailure::lock_wait:
        return QString("Another desk kept these records busy for more than %1 seconds. Nothing was changed; "
                       "try again.")
            .arg(lock_wait_ms / 1000);
    case StoreFailure::not_permitted: {
        const MissingRight& right = e.missing_right();
        // One arg call fills all four places at once, so a percent sign in a name is not taken for
        // a place.
        return QString("The database role %1 may not %2 the table %3 on %4. Ask the garage's database owner "
                       "to grant it.")
            .arg(QString::fromStdString(right.role), QString(right.change ? "change" : "read"),
                 QString::fromStdString(right.table), server);
    }
    // Reached by the kinds other and refused.
    default:
        return "The database server " + server + " refused the action: " + QString::fromUtf8(e.what());
    }
}

} // namespace garage
