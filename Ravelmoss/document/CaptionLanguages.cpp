/*
 * Turns a list of locale identifiers into a checkable language menu and keeps the user's pick in
 * QSettings. Loading sorts the identifiers by display name, so it has to come before the first
 * menu rebuild, which lists them in that order. Choosing an item only writes the setting; the next
 * rebuild reads it back to place the check mark.
 */
#include "Ravelmoss/document/CaptionLanguages.h"

#include "Ravelmoss/controls/MenuText.h"

#include "core/model/NaturalOrder.h"

#include <QAction>
#include <QLocale>
#include <QMenu>
#include <QSettings>

#include <unicode/uloc.h>

#include <algorithm>

namespace ravelmoss {

namespace {
const QString settingKey = QStringLiteral("CaptionsLanguage");
}

CaptionLanguages& CaptionLanguages::shared()
{
    static CaptionLanguages* instance = new CaptionLanguages; // lives as long as the process
    return *instance;
}

QString CaptionLanguages::displayName(const QString& identifier)
{
    const QByteArray id = identifier.toUtf8();
    const QByteArray user = QLocale().name().toUtf8();
    UChar buffer[256];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uloc_getDisplayName(id.constData(), user.constData(), buffer, 256, &status);
    // A name over 256 UTF-16 units sets an overflow error and falls back to the identifier; one of
    // exactly 256 only warns about the missing terminator and is used.
    if (U_FAILURE(status) || length <= 0)
        return identifier;
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer), std::min(length, 256));
}

void CaptionLanguages::load(const QString& fallback, const QStringList& supported)
{
    fallback_ = fallback.isEmpty() ? QStringLiteral("en-US") : fallback;
    supported_ = supported;
    std::stable_sort(supported_.begin(), supported_.end(), [](const QString& a, const QString& b) {
        return naturalLess(displayName(a).toStdString(), displayName(b).toStdString());
    });
}

QString CaptionLanguages::chosen() const
{
    const QVariant stored = QSettings().value(settingKey);
    // A missing or non-string setting gives the fallback. A stored language that is no longer
    // supported is still returned, and then no menu item is checked.
    return stored.typeId() == QMetaType::QString ? stored.toString() : fallback_;
}

void CaptionLanguages::rebuildMenu(QMenu* menu)
{
    const QList<QAction*> actions = menu->actions();
    // Indexes run over the copied list, so removing actions from the menu doesn't shift them.
    for (qsizetype i = 2; i < actions.size(); ++i) {
        menu->removeAction(actions[i]);
        actions[i]->deleteLater();
    }
    const QString current = chosen();
    for (const QString& identifier : supported_) {
        QAction* item = menu->addAction(literalMenuText(displayName(identifier)));
        item->setData(identifier);
        item->setCheckable(true);
        item->setChecked(identifier == current);
        connect(item, &QAction::triggered, this, [this, identifier] { choose(identifier); });
    }
}

void CaptionLanguages::choose(const QString& identifier)
{
    QSettings().setValue(settingKey, identifier);
}

} // namespace ravelmoss
