/*
 * Turns a symbol name into an icon and paints icons in a single colour. A name is looked up in a
 * fixed table of theme icon names, except "waveform", which is rendered from SVG text held here.
 * Both pixmap and paint end in tinted, which draws the icon on a transparent image and then
 * replaces its colour. For buttons, attach adds a child object that makes the pixmap again when
 * the palette changes. Theme lookups depend on the search paths and theme names that install sets,
 * so it has to run before the first of them.
 */
#include "SymbolIcons.h"

#include "Appearance.h"

#include <QAbstractButton>
#include <QEvent>

#include <QIconEngine>
#include <QPainter>
#include <QPaintDevice>
#include <QStandardPaths>
#include <QSvgRenderer>

#include <cmath>
#include <map>

namespace ov {

namespace {

// Symbols with a freedesktop counterpart.
const std::map<QString, QString>& themeNames()
{
    // Built on the first call and kept. Several symbols share one theme icon ("mic" and
    // "mic.fill", for example), so a theme name can't be mapped back to a symbol.
    static const std::map<QString, QString> names = {
        {"arrow.down", "go-down-symbolic"},
        {"arrow.up", "go-up-symbolic"},
        {"arrow.left.arrow.right", "object-flip-horizontal-symbolic"},
        {"arrow.triangle.branch", "media-playlist-shuffle-symbolic"},
        {"chart.bar.fill", "network-cellular-signal-excellent-symbolic"},
        {"checkmark", "object-select-symbolic"},
        {"checkmark.bubble.fill", "emblem-ok-symbolic"},
        {"checkmark.circle", "emblem-ok-symbolic"},
        {"checkmark.circle.fill", "emblem-ok-symbolic"},
        {"chevron.down", "pan-down-symbolic"},
        {"chevron.right", "go-next-symbolic"},
        {"chevron.up", "pan-up-symbolic"},
        {"chevron.up.chevron.down", "pan-down-symbolic"},
        {"circle.fill", "media-record-symbolic"},
        {"cup.and.saucer", "appointment-soon-symbolic"},
        {"exclamationmark.circle", "dialog-error-symbolic"},
        {"exclamationmark.triangle.fill", "dialog-warning-symbolic"},
        {"gearshape", "emblem-system-symbolic"},
        {"headphones", "audio-headphones-symbolic"},
        {"info.circle", "dialog-information-symbolic"},
        {"laptopcomputer", "computer-symbolic"},
        {"macwindow", "window-restore-symbolic"},
        {"mic", "audio-input-microphone-symbolic"},
        {"mic.fill", "audio-input-microphone-symbolic"},
        {"minus.circle", "list-remove-symbolic"},
        {"moon.stars", "weather-clear-night-symbolic"},
        {"moon.stars.fill", "weather-clear-night-symbolic"},
        {"moon.zzz.fill", "weather-clear-night-symbolic"},
        {"pause.circle", "media-playback-pause-symbolic"},
        {"play.fill", "media-playback-start-symbolic"},
        {"plus.circle", "list-add-symbolic"},
        {"slider.horizontal.3", "open-menu-symbolic"},
        {"speaker.slash.fill", "audio-volume-muted-symbolic"},
        {"speaker.wave.2.fill", "audio-volume-high-symbolic"},
        {"stop.fill", "media-playback-stop-symbolic"},
        {"timer", "alarm-symbolic"},
    };
    return names;
}

// "waveform": seven rounded bars, tallest in the middle, on a 16 x 16 grid
// like the theme's symbolic icons. Our own drawing.
constexpr char waveformDrawing[] = R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">
<g fill="#000000">
<rect x="0.5" y="6.5" width="1.5" height="3" rx="0.75"/>
<rect x="2.75" y="4.5" width="1.5" height="7" rx="0.75"/>
<rect x="5" y="2" width="1.5" height="12" rx="0.75"/>
<rect x="7.25" y="0.5" width="1.5" height="15" rx="0.75"/>
<rect x="9.5" y="3" width="1.5" height="10" rx="0.75"/>
<rect x="11.75" y="5" width="1.5" height="6" rx="0.75"/>
<rect x="14" y="6.5" width="1.5" height="3" rx="0.75"/>
</g></svg>)";

// Our own drawings as icons.
class SvgIconEngine final : public QIconEngine {
public:
    explicit SvgIconEngine(QByteArray svg) : svg_(std::move(svg)) {}
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override
    {
        // The SVG is parsed on every paint and scaled to fill the rectangle. Mode and state are
        // ignored, so a disabled or selected icon looks the same.
        QSvgRenderer renderer(svg_);
        renderer.render(painter, QRectF(rect));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pm(size);
        // A new pixmap has undefined content, and the drawing leaves gaps between its shapes.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }
    QIconEngine* clone() const override { return new SvgIconEngine(svg_); }
    QString key() const override { return QStringLiteral("ov-svg"); }

private:
    QByteArray svg_;
};

// Tints a button's symbol again when its palette changes (a new scheme).
class SymbolTint final : public QObject {
public:
    // The button is the parent and so owns the tint, which lives no longer than the pointer it
    // keeps. The first apply gives the button its icon at once, without waiting for a palette
    // change.
    SymbolTint(QAbstractButton* button, QString symbol, int side)
        : QObject(button), button_(button), symbol_(std::move(symbol)), side_(side)
    {
        setObjectName(QStringLiteral("ovSymbolTint"));
        button->installEventFilter(this);
        apply();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == button_ && event->type() == QEvent::PaletteChange)
            apply();
        // The event is observed and not consumed, so the button still handles its own palette
        // change.
        return false;
    }

private:
    void apply()
    {
        button_->setIconSize(QSize(side_, side_));
        // The colour is baked into the pixmap, which is why a new palette needs a new pixmap.
        button_->setIcon(SymbolIcons::pixmap(symbol_, QSize(side_, side_), button_->devicePixelRatioF(),
                                             Appearance::primaryText().resolve()));
    }

    QAbstractButton* button_;
    QString symbol_;
    int side_;
};

} // namespace

void SymbolIcons::attach(QAbstractButton* button, const QString& symbol, int side)
{
    const QString name = QStringLiteral("ovSymbolTint");
    // Tints of an earlier attach go first; otherwise each would react to the next palette change
    // and the old symbol could come back. Deleting at once also removes their event filters. The
    // search stays with direct children, so buttons nested inside this one keep theirs.
    for (QObject* old : button->findChildren<QObject*>(name, Qt::FindDirectChildrenOnly))
        delete old;
    new SymbolTint(button, symbol, side);
}

void SymbolIcons::install()
{
    // Platform integrations without a desktop theme (offscreen, a bare X
    // server) search only Qt's resources: add the standard data folders.
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        const QString icons = data + QStringLiteral("/icons");
        // Folders already listed are skipped, so a second call adds no duplicates.
        if (!paths.contains(icons))
            paths << icons;
    }
    QIcon::setThemeSearchPaths(paths);
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    // "hicolor" is the base theme of the freedesktop standard, so finding it counts as the desktop
    // having named no theme.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
}

QStringList SymbolIcons::symbols()
{
    QStringList all;
    for (const auto& [symbol, name] : themeNames())
        all << symbol;
    all << QStringLiteral("waveform");
    all.sort();
    return all;
}

QByteArray SymbolIcons::waveformSvg() { return QByteArray(waveformDrawing); }

QString SymbolIcons::themeName(const QString& symbol)
{
    const auto it = themeNames().find(symbol);
    return it == themeNames().end() ? QString() : it->second;
}

QIcon SymbolIcons::icon(const QString& symbol)
{
    // The QIcon takes ownership of the engine.
    if (symbol == QLatin1String("waveform"))
        return QIcon(new SvgIconEngine(waveformSvg()));
    const QString name = themeName(symbol);
    return name.isEmpty() ? QIcon() : QIcon::fromTheme(name);
}

QPixmap SymbolIcons::tinted(const QIcon& icon, QSize size, qreal dpr, const QColor& tint)
{
    if (icon.isNull() || size.isEmpty())
        return {};
    // The image is sized in device pixels, rounded up so that nothing is cut off: 14 logical
    // pixels at a ratio of 1.25 give 17.5, so 18.
    const QSize device(int(std::ceil(size.width() * dpr)), int(std::ceil(size.height() * dpr)));
    QImage image(device, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        icon.paint(&p, QRect(QPoint(0, 0), device));
        // SourceIn keeps the tint where the icon has already painted, scaled by the icon's alpha:
        // a half-transparent edge becomes the tint at half strength, and empty pixels stay empty.
        // The icon must therefore be drawn before this fill.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), tint);
    }
    // Set after painting, because the painter above works in device pixels; a ratio set earlier
    // would scale its coordinates a second time.
    image.setDevicePixelRatio(dpr);
    return QPixmap::fromImage(image);
}

QPixmap SymbolIcons::pixmap(const QString& symbol, QSize size, qreal dpr, const QColor& tint)
{
    return tinted(icon(symbol), size, dpr, tint);
}

void SymbolIcons::paint(QPainter& painter, const QString& symbol, const QRectF& rect, const QColor& tint)
{
    const qreal side = std::min(rect.width(), rect.height());
    if (side <= 0)
        return;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The pixmap is made at the next whole size and drawn into the exact square: a 30 x 17.5
    // rectangle gives a side of 17.5 and a pixmap of 18 logical pixels.
    const QPixmap pm = pixmap(symbol, QSize(int(std::ceil(side)), int(std::ceil(side))), dpr, tint);
    if (pm.isNull())
        return;
    const QRectF target(rect.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
    // The source rectangle counts the pixmap's device pixels, while the target is in the painter's
    // logical units.
    painter.drawPixmap(target, pm, QRectF(pm.rect()));
}

} // namespace ov
