#pragma once
// The capsule that names what processing is doing right now: a dot coloured
// by the processing presentation (orange only while unavailable, the accent
// while processing, secondary otherwise) and a one-line title. Assistive
// technology reads it as one element, "Processing status", with the title as
// its value. Reads the service; calls nothing. Main thread only.

#include "../shell/ProcessingPresentation.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <string>

namespace ov {

class AudioService;

class StatusBadge final : public QWidget {
    Q_OBJECT

public:
    explicit StatusBadge(AudioService& audio, QWidget* parent = nullptr);

    // The first rule that holds: a stale engine report shows the energy
    // title; a delivery warning "Delivery recovering"; a live capture in
    // bypass "Bypassed"; otherwise the energy title.
    static QString title(bool workerReportStale, bool deliveryWarning, bool captureIsLive, bool bypass,
                         const std::string& energyStatusTitle);

    const QString& title() const { return title_; }
    ProcessingPresentation presentation() const { return presentation_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

public slots:
    // Pushes the service's values in; idempotent.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AudioService& audio_;
    QString title_;
    ProcessingPresentation presentation_ = ProcessingPresentation::inactive;
};

} // namespace ov
