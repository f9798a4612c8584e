#pragma once
// The progress indicator a download component shows: a standard progress
// bar, or a gauge of one of five kinds with colours and an optional
// percentage text. The component keeps the values itself and tells the
// indicator of every change; the Qt layer implements the drawing, tests
// record the calls, and NullProgressIndicator stands in when nothing is
// shown.
#include <cstdint>

namespace tavrin::download {

// pkDefault shows the progress bar; the other kinds show a gauge of the
// same place in the gauge's own list (text, horizontal bar, vertical bar,
// pie, needle).
enum class TProgressKindEx { pkDefault, pkText, pkHorizontalBar, pkVerticalBar, pkPie, pkNeedle };

// A colour as 0x00BBGGRR, or one of the system colours below.
using Color = std::uint32_t;
inline constexpr Color clHighlight = 0x8000000D;  // the desktop's selection colour
inline constexpr Color clWhite = 0x00FFFFFF;

class IProgressIndicator {
public:
    virtual ~IProgressIndicator() = default;

    // Replaces the progress bar by a gauge or back (filling the panel; a
    // gauge has no border and takes the panel's colour and font).
    virtual void ShowKind(TProgressKindEx kind) = 0;
    // Fore- and background of the gauge.
    virtual void SetColors(Color fore, Color back) = 0;
    // Whether the gauge shows its percentage.
    virtual void SetShowText(bool show) = 0;
    virtual void SetMaxAndPosition(int64_t max, int64_t position) = 0;
    // The native handle of the progress bar; 0 when a gauge is shown.
    virtual std::uintptr_t NativeHandle() const = 0;
};

class NullProgressIndicator final : public IProgressIndicator {
public:
    void ShowKind(TProgressKindEx) override {}
    void SetColors(Color, Color) override {}
    void SetShowText(bool) override {}
    void SetMaxAndPosition(int64_t, int64_t) override {}
    std::uintptr_t NativeHandle() const override { return 0; }
};

}  // namespace tavrin::download
