#pragma once

#include "core/model/ProjectPreset.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QMenu;

namespace ravelmoss {

// A section title of the form, such as "Size".
QLabel* makeHeadlineLabel(const QString& text);

// The card that names the preset matching the entered size, with a menu of
// every preset.
class PresetCardView : public QWidget {
    Q_OBJECT

public:
    explicit PresetCardView(QWidget* parent = nullptr);
    void configure(const std::optional<ProjectPreset>& preset, std::int64_t width, std::int64_t height);
    QString title() const;
    // The size, then " · " and the preset's detail when there is one.
    QString subtitle() const;
    QLabel* titleLabel() const { return title_; }
    QLabel* sizeLabel() const { return subtitle_; }
    QLabel* detailLabel() const { return detail_; }

    std::function<void(const ProjectPreset&)> onChoose;
    // The menu a click opens: every preset under its category; choosing one
    // calls onChoose.
    std::unique_ptr<QMenu> presetMenu();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;

private:
    std::int64_t width_ = 886, height_ = 1920;
    QLabel* title_;
    QLabel* subtitle_;
    QLabel* detail_;
};

// The portrait or landscape tile.
class OrientationTile : public QWidget {
    Q_OBJECT

public:
    OrientationTile(bool portrait, QWidget* parent = nullptr);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    std::function<void()> onClick;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;

private:
    bool portrait_;
    bool selected_ = false;
};

// The form that edits a project's format: preset card, orientation, size,
// frame rate and high dynamic range. It applies nothing; its owner reads it.
class ProjectFormatView : public QWidget {
    Q_OBJECT

public:
    explicit ProjectFormatView(QWidget* parent = nullptr);

    std::int64_t width() const;
    std::int64_t height() const;
    int frameRate() const; // the selected item's rate, 0 with none selected
    bool isHDR() const;
    void setHDR(bool on);
    void selectFrameRate(int fps); // adds the rate when it is missing
    void addFrameRateItem(int fps);
    void setHasHDRClips(bool has) { hasHDRClips_ = has; }

    const std::optional<ProjectPreset>& preset() const { return preset_; }
    void setChosenPreset(std::optional<ProjectPreset> preset) { chosenPreset_ = std::move(preset); }

    // Writes the fields, refreshes and tells the owner.
    void setSize(std::int64_t width, std::int64_t height);
    // Writes the fields without telling anyone.
    void setSizeQuietly(std::int64_t width, std::int64_t height);
    void choosePreset(const ProjectPreset& preset);
    void makePortrait();
    void makeLandscape();
    // Recomputes the preset, tiles, notes and message from the controls.
    void updateRangeInfo();

    // Every change, each keystroke included.
    std::function<void()> onEdit;
    // Discrete changes and the end of typing.
    std::function<void()> onCommit;

    PresetCardView* presetCard() const { return presetCard_; }
    OrientationTile* portraitTile() const { return portrait_; }
    OrientationTile* landscapeTile() const { return landscape_; }
    QLineEdit* widthField() const { return widthField_; }
    QLineEdit* heightField() const { return heightField_; }
    QComboBox* fpsPopup() const { return fpsPopup_; }
    QCheckBox* hdrCheckbox() const { return hdr_; }
    QLabel* rangeInfo() const { return rangeInfo_; }
    QLabel* errorLabel() const { return errorLabel_; }

    // A titled row: the title (shown followed by ":"), its control and an
    // optional unit after it.
    struct FormRow {
        QString title;
        QWidget* control = nullptr;
        QString unit;
    };
    // A grid of rows for an owner to add below the form; once added, its
    // titles share one width with the form's own.
    QWidget* makeGrid(const std::vector<FormRow>& rows);
    // Adds views below the form's rows, in order.
    void addArrangedViews(const std::vector<QWidget*>& views);

private:
    void commit();
    void addRow(QGridLayout& grid, int row, const FormRow& content);
    void linkRowTitles();

    PresetCardView* presetCard_;
    OrientationTile* portrait_;
    OrientationTile* landscape_;
    QLineEdit* widthField_;
    QLineEdit* heightField_;
    QComboBox* fpsPopup_;
    QCheckBox* hdr_;
    QLabel* rangeInfo_;
    QLabel* errorLabel_;
    bool hasHDRClips_ = false;
    std::optional<ProjectPreset> preset_;
    std::optional<ProjectPreset> chosenPreset_;
    std::vector<QLabel*> rowTitles_;
    std::vector<QLabel*> unlinkedRowTitles_;
};

} // namespace ravelmoss
