#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QMenu;

namespace ravelmoss {

// The languages speech can be transcribed in for captions, behind the Closed
// Captions submenu, and the user's choice among them (the setting
// "CaptionsLanguage"). Main thread only.
class CaptionLanguages : public QObject {
    Q_OBJECT

public:
    static CaptionLanguages& shared();

    // What the transcriber reports: the locale that best matches the user's
    // own, and every locale it supports (BCP 47 identifiers). Kept sorted by
    // their names in the user's language.
    void load(const QString& fallback, const QStringList& supported);

    const QString& fallback() const { return fallback_; }
    const QStringList& supported() const { return supported_; }
    // The chosen language: the stored choice, else the fallback.
    QString chosen() const;

    // Keeps the submenu's first two items ("Add Captions" and its separator)
    // and adds one checkable item per language behind them.
    void rebuildMenu(QMenu* menu);
    void choose(const QString& identifier);

    // A locale's name in the user's language, or its identifier.
    static QString displayName(const QString& identifier);

private:
    QString fallback_ = QStringLiteral("en-US");
    QStringList supported_;
};

} // namespace ravelmoss
