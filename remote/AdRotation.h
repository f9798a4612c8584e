#pragma once
// What the main window's advertising shows from tick to tick (Timer4, every
// 12 s once a load succeeded): the animation of the main window at the
// tick count modulo the list length, and the pop-up once, at the third tick,
// when a pop-up line came. The lists and the pop-up text are only ever
// added to or replaced by later loads.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::remote {

struct TAdTick {
    // The main window's animation to show; none: the still picture.
    std::optional<std::string> movie;
    bool showPopup = false;
};

class TAdRotation {
public:
    void AddMainMovie(std::string path) { mainMovies_.push_back(std::move(path)); }
    void AddDialogMovie(std::string path) { dialogMovies_.push_back(std::move(path)); }
    // A later pop-up line replaces the text and address of an earlier one.
    void ArmPopup(std::string text, std::string address);

    // One Timer4 tick. `exists` says whether a listed file is on disk; a
    // missing one is skipped for that tick (movie stays empty, and the
    // caller keeps what it shows).
    template <class Exists>
    TAdTick Tick(Exists&& exists) {
        ++ticks_;
        TAdTick out;
        if (!mainMovies_.empty()) {
            const std::string& path = mainMovies_[static_cast<std::size_t>(ticks_) % mainMovies_.size()];
            if (exists(path)) out.movie = path;
        }
        if (ticks_ == 3 && popupArmed_) {
            out.showPopup = true;
            popupArmed_ = false;
        }
        return out;
    }

    const std::vector<std::string>& MainFlashMovies() const { return mainMovies_; }
    const std::vector<std::string>& DialogFlashMovies() const { return dialogMovies_; }
    const std::string& AdText() const { return adText_; }
    const std::string& AdClickUrl() const { return adClickUrl_; }
    bool PopupArmed() const { return popupArmed_; }
    long long Ticks() const { return ticks_; }

private:
    std::vector<std::string> mainMovies_;
    std::vector<std::string> dialogMovies_;
    std::string adText_;
    std::string adClickUrl_;
    bool popupArmed_ = false;
    long long ticks_ = 0;
};

}  // namespace tavrin::remote
