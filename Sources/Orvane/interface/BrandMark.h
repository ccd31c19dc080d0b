#pragma once
// The application's mark in a rounded square (corner radius 0.24 x the side):
// the bundle's approved image Contents/Resources/BrandMark.png, stretched to
// the square, or, without one, the "waveform" symbol scaled to fit with 8
// points of padding. Decoration only: hidden from assistive technology.
// Main thread only.

#include <QImage>
#include <QWidget>

#include <filesystem>
#include <optional>

namespace ov {

class BrandMark : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal cornerFactor = 0.24;
    static constexpr qreal symbolPadding = 8;

    // The approved image of the running bundle, read once on first use;
    // nothing when the program runs outside a bundle or the file is missing
    // or unreadable.
    static const std::optional<QImage>& approvedImage();
    // Reads an image file; nothing when missing or unreadable.
    static std::optional<QImage> loadImage(const std::filesystem::path& file);

    // With the approved image.
    explicit BrandMark(qreal size, QWidget* parent = nullptr);
    // With a given image (nothing: the symbol), for hosts that show a mark of
    // their own choosing.
    BrandMark(qreal size, std::optional<QImage> image, QWidget* parent = nullptr);

    qreal side() const { return size_; }
    bool showsImage() const { return image_.has_value(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal size_;
    std::optional<QImage> image_;
};

} // namespace ov
