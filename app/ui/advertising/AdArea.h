#pragma once
// The advertising area of the main window's title strip: the banner links
// btn_bannar1..btn_bannar8 (hidden until a caption and an address came;
// the caption is the text, the address the hint) and the advertising
// picture: the animation player ShockwaveFlash1 or the still picture
// Image21 in its place.
#include <QWidget>

#include <array>
#include <functional>

class QLabel;
class QToolButton;

namespace tavrin::ui {

class TAdArea : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBanners = 8;
    static constexpr int kPictureWidth = 120;
    static constexpr int kPictureHeight = 44;

    // Lays itself out over `strip` (the title strip), right of the program
    // name and left of the title buttons, following its size.
    explicit TAdArea(QWidget& strip);

    // Button `number` (1..8) gets its caption and hint; it stays hidden
    // until RevealBanners.
    void SetBanner(int number, const QString& caption, const QString& address);
    // Every hidden banner with a caption and a hint becomes visible.
    void RevealBanners();
    // The still picture instead of the player.
    void ShowStill();
    // Plays `path`; false (nothing changes) when it cannot be shown.
    bool PlayMovie(const QString& path);
    // A click on a banner: its hint.
    void SetOpenAddress(std::function<void(const QString&)> open) { open_ = std::move(open); }

    QToolButton* Banner(int number) const;
    QLabel* ShockwaveFlash1 = nullptr;
    QLabel* Image21 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Place();

    QWidget& strip_;
    std::array<QToolButton*, kBanners> banners_{};
    std::function<void(const QString&)> open_;
};

}  // namespace tavrin::ui
