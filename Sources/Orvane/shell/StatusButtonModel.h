#pragma once
// What the status (tray) icon shows, as one value the tray draws and the
// icon checks render: the image with its template flag, the disabled look,
// the tooltip and the accessible label and value. A template image is black
// with alpha; it is tinted for the desktop's panel when drawn. Main thread.

#include <QColor>
#include <QImage>
#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace ov {

class StatusButtonModel final : public QObject {
    Q_OBJECT

public:
    // The button's size in logical pixels.
    static constexpr int side = 22;

    using QObject::QObject;

    const QImage& image() const { return image_; }
    bool isTemplate() const { return template_; }
    // Counts every image set, so that a later look can tell whether the
    // image is still the one it saw.
    std::uint64_t imageGeneration() const { return imageGeneration_; }
    bool appearsDisabled() const { return appearsDisabled_; }
    bool enabled() const { return true; }
    bool highlighted() const { return false; }
    const std::optional<QColor>& contentTint() const { return contentTint_; }
    const QString& toolTip() const { return toolTip_; }
    QString accessibleName() const { return QStringLiteral("Orvane menu-bar controls"); }
    const QString& accessibleValue() const { return accessibleValue_; }
    // The desktop's panel is dark: templates are drawn white, else black.
    bool darkPanel() const { return darkPanel_; }

    void setImage(const QImage& image, bool isTemplate);
    void setContentTint(std::optional<QColor> tint);
    void setAppearsDisabled(bool disabled);
    void setToolTip(const QString& toolTip);
    void setAccessibleValue(const QString& value);
    void setDarkPanel(bool dark);

    // The button as it shows: `side` × `side` logical pixels at
    // `devicePixelRatio`, the template tinted for the panel, dimmed when it
    // appears disabled. A null image when there is nothing to draw.
    QImage render(double devicePixelRatio) const;

signals:
    void changed();

private:
    QImage image_;
    bool template_ = false;
    std::uint64_t imageGeneration_ = 0;
    bool appearsDisabled_ = false;
    std::optional<QColor> contentTint_;
    QString toolTip_;
    QString accessibleValue_;
    bool darkPanel_ = true;
};

} // namespace ov
