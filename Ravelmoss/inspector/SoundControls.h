#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class QCheckBox;
class QPushButton;
class QWidget;

namespace ravelmoss {

class OptionsPopover;
class ScrubbableComboBox;
class ToggledLength;

// The sound row that the audio, clip and overlay panels share: volume, mute,
// fades in a popover and voice isolation. It reports each user change to its
// host panel, which commits it to its own kind of item.
class SoundControls : public QObject {
    Q_OBJECT

public:
    struct Change {
        // Gain 0…2; coalesces when dragged or typed, not when picked from the menu.
        struct Volume {
            double value = 1;
            bool coalesces = true;
            bool operator==(const Volume&) const = default;
        };
        struct Muted {
            bool value = false;
            bool operator==(const Muted&) const = default;
        };
        // Seconds; 0 is no fade.
        struct FadeIn {
            double seconds = 0;
            bool operator==(const FadeIn&) const = default;
        };
        struct FadeOut {
            double seconds = 0;
            bool operator==(const FadeOut&) const = default;
        };
        // Share of the isolated voice 0…1; none turns isolation off.
        struct Isolation {
            std::optional<double> amount;
            bool coalesces = false;
            bool operator==(const Isolation&) const = default;
        };
        using Value = std::variant<Volume, Muted, FadeIn, FadeOut, Isolation>;
    };

    explicit SoundControls(QObject* parent = nullptr);
    ~SoundControls() override;

    // Set by the host, holding the host weakly.
    std::function<void(const Change::Value&)> onChange;

    // The views of the host's row: "Volume:", the volume, mute, the fades
    // button, and isolation when this computer can isolate voices.
    std::vector<QWidget*> makeVolumeRow();

    // Shows an item's sound; fades in seconds.
    void show(double volume, bool muted, double fadeInSeconds, double fadeOutSeconds,
              const std::optional<double>& isolation);

    ScrubbableComboBox* volume;
    QCheckBox* mute;
    QPushButton* fadesButton;
    ToggledLength* fadeIn;
    ToggledLength* fadeOut;
    QCheckBox* isolate;
    ScrubbableComboBox* isolation;
    // Made on first use.
    OptionsPopover* fadesPopover();
    void showFades(QWidget* anchor);

    // Whether the row offers voice isolation; decided once per run.
    static bool isolationAvailable();

private:
    void report(const Change::Value& change);
    void volumeChanged();
    void fadeChanged(ToggledLength* fade);
    void isolateChanged();
    void isolationChanged();

    std::unique_ptr<OptionsPopover> fadesPopover_;
};

} // namespace ravelmoss
