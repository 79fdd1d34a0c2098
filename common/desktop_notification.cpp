/*
 * Sends one Notify call over the session bus and drops that connection again. It borrows the
 * running application object or makes a temporary one that lives until the function returns.
 */
#include "common/desktop_notification.h"

#include "common/desktop_identity.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace garage {

void notify_desktop(const QString& summary, const QString& body)
{
    // The bus needs an application object; a command-line run has none of its own.
    std::optional<QCoreApplication> app;
    // QCoreApplication keeps references to argc and argv, so both must outlive it.
    static int argc = 1;
    static char name[] = "corvane-billing";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        app.emplace(argc, argv);
    const QString service = "org.freedesktop.Notifications";
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(service).value())
            return;
        QDBusMessage notify =
            QDBusMessage::createMethodCall(service, "/org/freedesktop/Notifications", service, "Notify");
        // The order and types must match Notify's signature: 0u replaces no earlier notification,
        // -1 leaves the expiry to the service.
        notify << QString("Corvane Billing") << 0u << QString(desktop_entry_id) << summary << body
               << QStringList() << QVariantMap() << -1;
        bus.call(notify, QDBus::Block, 5000);
    }
    // The inner scope has released its own handle by now.
    QDBusConnection::disconnectFromBus(QDBusConnection::sessionBus().name());
}

} // namespace garage
