/*
 * Turns the engine's latest report into a short list of texts and lays that list over a fixed row
 * of labels. linesFor() decides which lines apply and in what order; refresh() writes them into
 * the labels from the top and hides the rest. Telemetry changes reach refresh() through the
 * scheduler, while the constructor and setActive() call it directly.
 */
#include "ShortcutTimingView.h"

#include "Appearance.h"
#include "AudioService.h"
#include "Fonts.h"
#include "NumberFormat.h"
#include "WrappingLabel.h"

#include <QVBoxLayout>

namespace ov {

namespace {

// Milliseconds with one decimal ("%.1f"), whatever the user's locale.
QString ms(double value) { return QString::fromStdString(fixed(value, 1)); }

struct Line {
    QString text;
    bool warning = false; // orange, else secondary
};

// At most six lines come out: two warnings and four timings, which matches lineCount. refresh()
// stops at the last label, so a seventh line would be dropped unless lineCount grows too. An
// exceeded reserve without a hold time gives exactly one line.
std::vector<Line> linesFor(const WorkerSnapshot& s)
{
    std::vector<Line> out;
    if (s.onsetReserveExceeded)
        out.push_back({QStringLiteral("Shortcut arrived later than the 40 ms reserve. First-word retention is "
                                      "unverified; use Always On for reliable continuous input."),
                       true});
    // What follows reads holdToFirstDSPMS without another test, so this return must stay ahead of
    // it. The other times are optional one by one: a missing one drops its own line and the later
    // ones move up.
    if (!s.holdToFirstDSPMS)
        return out;
    if (!s.onsetClockQualified)
        out.push_back({QStringLiteral("Onset clock is unqualified for this route/event. First-word retention needs "
                                      "a physical check; Always On avoids the shortcut gate."),
                       true});
    out.push_back({QStringLiteral("Last hold → first DSP frame: %1 ms (%2).")
                       .arg(ms(*s.holdToFirstDSPMS),
                            s.holdStartedInStandby ? QStringLiteral("from standby")
                                                   : QStringLiteral("already processing"))});
    if (s.holdToFirstAcceptedMS)
        out.push_back({QStringLiteral("Processed packet accepted: %1 ms after observed hold (not receiver latency).")
                           .arg(ms(*s.holdToFirstAcceptedMS))});
    if (s.releaseToStandbyMS)
        out.push_back({QStringLiteral("Release → standby: %1 ms. Receiver recording may stop earlier.")
                           .arg(ms(*s.releaseToStandbyMS))});
    if (s.holdToFirstNonzeroOfferMS)
        out.push_back({QStringLiteral("First nonzero frame offered: %1 ms. This is not receiver latency or a "
                                      "first-word guarantee.")
                           .arg(ms(*s.holdToFirstNonzeroOfferMS))});
    return out;
}

} // namespace

ShortcutTimingView::ShortcutTimingView(AudioTelemetry& telemetry, int spacing, QWidget* parent)
    : QWidget(parent), telemetry_(telemetry), scheduler_(this, [this] { refresh(); })
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    for (auto& line : lines_) {
        line = new WrappingLabel(QString(), Fonts::system(11), Appearance::secondaryText(), this);
        line->hide();
        column->addWidget(line);
    }
    // Connected after the labels are made, since refresh() uses each of them.
    connect(&telemetry_, &AudioTelemetry::valueChanged, this, [this] { scheduler_.schedule(); });
    refresh();
}

void ShortcutTimingView::refresh()
{
    const std::vector<Line> wanted = linesFor(telemetry_.value());
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        WrappingLabel* label = lines_[i];
        const bool shown = i < wanted.size();
        if (shown) {
            label->setTextIfChanged(wanted[i].text);
            label->setTone(wanted[i].warning ? Appearance::orange() : Appearance::secondaryText());
        }
        if (label->isHidden() == shown)
            label->setVisible(shown);
    }
    // The labels are brought up to date even while the view is inactive; `active_` decides just
    // whether the view itself shows.
    const bool shown = active_ && !wanted.empty();
    if (isHidden() == shown)
        setVisible(shown);
}

void ShortcutTimingView::setActive(bool active)
{
    active_ = active;
    refresh();
}

// Tests each label's own flag, so the lines are listed even while the view itself is hidden.
QStringList ShortcutTimingView::shownLines() const
{
    QStringList out;
    for (const WrappingLabel* label : lines_)
        if (!label->isHidden())
            out << label->text();
    return out;
}

} // namespace ov
