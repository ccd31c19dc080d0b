#pragma once
// The desktop's light or dark preference. PortalColorScheme reads it from
// the desktop portal; tests use FakeSystemColorScheme. Main thread.

#include <QObject>

namespace ov {

class SystemColorScheme : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~SystemColorScheme() override = default;

    // False (light) until the desktop has said otherwise.
    virtual bool prefersDark() const = 0;

signals:
    void prefersDarkChanged(bool dark);
};

class FakeSystemColorScheme final : public SystemColorScheme {
    Q_OBJECT

public:
    using SystemColorScheme::SystemColorScheme;

    bool prefersDark() const override { return dark_; }
    void setPrefersDark(bool dark)
    {
        if (dark_ == dark)
            return;
        dark_ = dark;
        emit prefersDarkChanged(dark);
    }

private:
    bool dark_ = false;
};

} // namespace ov
