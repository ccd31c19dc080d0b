#pragma once
// The start/stop button of the route panel and the popover. One rule gives
// both their title, symbol and enabled state, and one press acts on the
// state at the moment of the click: a stop while processing is requested
// (never disabled, so Stop stays reachable while a route opens), otherwise
// the same start as every other start button.
//
// `ProcessingButton` is the route panel's large capsule: a 35 x 35 circle of
// white at 13 % holding the symbol (15 pt semibold), 12 apart from the title
// (16 pt semibold), the pair at most 290 wide and centred, padded 10 on
// every side; label #052626 on a gradient from `Brand.mint` to #30C4E8; an
// inside stroke of white, 2 px at 90 % with keyboard focus, else 1 px at
// 25 %; a shadow of the mint at 13 % (radius 14, 5 px down) that a disabled
// button does not have. The whole button is at 40 % disabled and 78 %
// while pressed. Main thread only.

#include "PaintedButton.h"
#include "SoftShadow.h"

#include <QColor>
#include <QString>

#include <string>

namespace ov {

class AudioService;
class ShadowUnderlay;

struct ProcessingButtonState {
    QString title;
    QString symbol;
    bool enabled = true;
    friend bool operator==(const ProcessingButtonState&, const ProcessingButtonState&) = default;
};

struct ProcessingButtonStyle {
    static constexpr qreal circleSide = 35;
    static constexpr qreal spacing = 12;
    static constexpr qreal padding = 10;
    static constexpr qreal labelMaxWidth = 290;
    static constexpr qreal disabledOpacity = 0.4;
    static constexpr qreal pressedOpacity = 0.78;

    static QColor labelColor();   // #052626
    static QColor gradientEnd();  // #30C4E8
    static SoftShadow shadow();

    // `paused`: the energy rules hold a pause reason.
    static ProcessingButtonState state(bool requested, bool paused, bool canStart, bool busy, bool resumeBlocked);
    static ProcessingButtonState state(const AudioService& audio);
    // Stops with `stopTrigger` when processing is requested now, otherwise
    // starts.
    static void press(AudioService& audio, const std::string& stopTrigger);
};

class ProcessingButton final : public PaintedButton {
    Q_OBJECT

public:
    explicit ProcessingButton(QWidget* parent = nullptr);

    const ProcessingButtonState& state() const { return state_; }
    void setState(const ProcessingButtonState& state);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    qreal pressedOpacity() const override { return ProcessingButtonStyle::pressedOpacity; }
    qreal dimmedOpacity() const override { return ProcessingButtonStyle::disabledOpacity; }
    void paintControl(QPainter& painter) override;
    void changeEvent(QEvent* event) override;

private:
    ProcessingButtonState state_;
    ShadowUnderlay* shadow_;
};

} // namespace ov
