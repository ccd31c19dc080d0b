#pragma once
// What the meter views read of the desktop beyond their own window: the
// accessibility display options (reduce motion, reduce transparency,
// increase contrast) and whether the machine saves power. desktop() follows
// the real desktop; tests hand a FakeMeterDisplayOptions to the views.
// Main thread.

#include <QObject>

namespace ov {

class MeterDisplayOptions : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~MeterDisplayOptions() override = default;

    virtual bool reduceMotion() const = 0;
    virtual bool reduceTransparency() const = 0;
    virtual bool increaseContrast() const = 0;
    // The power-saving profile is on (power-profiles-daemon's "power-saver").
    virtual bool powerSaver() const = 0;

    // The options of this desktop, made on first use (needs the
    // application object) and kept until the application object goes.
    static MeterDisplayOptions& desktop();

signals:
    void accessibilityChanged();
    void powerChanged();
};

class FakeMeterDisplayOptions final : public MeterDisplayOptions {
    Q_OBJECT

public:
    using MeterDisplayOptions::MeterDisplayOptions;

    bool reduceMotion() const override { return reduceMotion_; }
    bool reduceTransparency() const override { return reduceTransparency_; }
    bool increaseContrast() const override { return increaseContrast_; }
    bool powerSaver() const override { return powerSaver_; }

    void setAccessibility(bool reduceMotion, bool reduceTransparency, bool increaseContrast)
    {
        reduceMotion_ = reduceMotion;
        reduceTransparency_ = reduceTransparency;
        increaseContrast_ = increaseContrast;
        emit accessibilityChanged();
    }
    void setPowerSaver(bool on)
    {
        powerSaver_ = on;
        emit powerChanged();
    }

private:
    bool reduceMotion_ = false;
    bool reduceTransparency_ = false;
    bool increaseContrast_ = false;
    bool powerSaver_ = false;
};

} // namespace ov
