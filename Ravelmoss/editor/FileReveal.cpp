/*
 * Tries up to three ways of showing a written file and stops at the first that reports success.
 * Each way is a replaceable function, and one left unset counts as failed, so control falls to the
 * next. The file manager is asked over the session bus with a blocking call, which holds up the
 * calling thread until the answer or the timeout.
 */
#include "Ravelmoss/editor/FileReveal.h"

#include "Ravelmoss/document/LocalPath.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace ravelmoss {

namespace {
const QString service = QStringLiteral("org.freedesktop.FileManager1");
// A file manager that is slow to start still answers well within this.
constexpr int replyTimeoutMs = 5000;
} // namespace

FileReveal::Outcome FileReveal::reveal(const QString& path) const
{
    if (showSelected && showSelected(path))
        return Outcome::shownSelected;
    if (openFolder && openFolder(QFileInfo(path).absolutePath()))
        return Outcome::folderOpened;
    if (tell)
        tell(whereMessage(path));
    return Outcome::told;
}

QString FileReveal::whereMessage(const QString& path)
{
    const QFileInfo file(path);
    // Both names go in with one arg call, so a file name that itself contains “%2” is not filled
    // in with the folder.
    return QStringLiteral("The movie “%1” was written to the folder “%2”.")
        .arg(readablePath(file.fileName()), readablePath(file.absolutePath()));
}

bool FileReveal::showInFileManager(const QString& path)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // Without an owner or a service file that can start one, the call would
    // only wait for its timeout.
    QDBusConnectionInterface* names = bus.interface();
    if (!names)
        return false;
    // A failed bus query yields false here and an empty list below, which both read as no file
    // manager.
    const bool running = names->isServiceRegistered(service).value();
    const bool activatable = names->activatableServiceNames().value().contains(service);
    if (!running && !activatable)
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"), service,
                                                       QStringLiteral("ShowItems"));
    // The path is made absolute and percent-encoded, so “a b.mov” travels as “a%20b.mov”.
    call << QStringList{localFileURL(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded)} << QString();
    const QDBusMessage reply = bus.call(call, QDBus::Block, replyTimeoutMs);
    // A timeout comes back as an error message, so it too gives false and reveal() goes on to the
    // folder.
    return reply.type() == QDBusMessage::ReplyMessage;
}

FileReveal FileReveal::desktop()
{
    FileReveal reveal;
    reveal.showSelected = &FileReveal::showInFileManager;
    reveal.openFolder = [](const QString& folder) { return QDesktopServices::openUrl(localFileURL(folder)); };
    return reveal;
}

} // namespace ravelmoss
