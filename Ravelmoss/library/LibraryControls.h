#pragma once

// The library's small pieces: the square import button of the empty media
// tab, and the favourites lists kept in the settings.

#include <QStringList>
#include <QWidget>

#include <functional>
#include <set>

namespace ravelmoss {

// An 80 × 80 button with a downward arrow, brighter while pressed; a press
// released inside it clicks.
class ImportTile : public QWidget {
    Q_OBJECT

public:
    explicit ImportTile(QWidget* parent = nullptr);
    std::function<void()> onClick;
    bool isPressed() const { return pressed_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool pressed_ = false;
};

// Stores a favourites list under a key as strings in ascending order.
void saveFavorites(const std::set<QString>& favorites, const QString& key);
// The list under a key; none stored reads as empty.
QStringList favorites(const QString& key);

} // namespace ravelmoss
