/*
 * Draws the window's sidebar and page area and keeps both in step with the coordinator's section.
 * A click on a row selects nothing itself: it calls the coordinator, whose sectionChanged signal
 * leads back here, where page state is reset, refresh() sets the highlights and showPage() swaps
 * the visible page. Width takes a second path, from resizeEvent() through arrange() and
 * WindowArrangement::forWidth() to the sidebar and dashboard. Pages are filled on first need and
 * share one column in one scroll area. The constructor must build the sidebar, column and slots
 * before its first refresh().
 */
#include "MainView.h"

#include "Appearance.h"
#include "AudioService.h"
#include "Brand.h"
#include "BrandMark.h"
#include "Dashboard.h"
#include "EnergyController.h"
#include "Fonts.h"
#include "PullDownButton.h"
#include "SymbolIcons.h"
#include "SymbolView.h"
#include "WrappingLabel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace ov {

namespace {

// Both sizeHint() and paintEvent() work from these, so the measured and painted layouts agree: the
// title starts at 12 + 22 + 12 = 46.
constexpr int rowPaddingX = 12;
constexpr int rowPaddingY = 15;
constexpr int rowIconFrame = 22;
constexpr int rowSpacing = 12;
constexpr qreal rowRadius = 14;

QFont rowFont(bool selected) { return Fonts::system(12, selected ? QFont::DemiBold : QFont::Medium); }

// A button with the selected state while it stands for the current section.
class NavigationAccessible final : public QAccessibleWidget {
public:
    explicit NavigationAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::PushButton) {}

    // The name comes from title() because the button's text() holds the escaped form, in which
    // "Energy & Away" has its '&' doubled. Other kinds of text are left to Qt.
    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name)
            return static_cast<const SidebarNavigation*>(widget())->title();
        return QAccessibleWidget::text(kind);
    }
    // Qt's base state supplies flags such as focus and disabled. Selectable is set on unselected
    // rows too, so that a screen reader can tell a row that is not selected from a control that
    // has no selection.
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        const auto* row = static_cast<const SidebarNavigation*>(widget());
        s.selectable = true;
        s.selected = row->selected();
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    // click() emits clicked() as a mouse press would, so assistive technology takes the same route
    // to the coordinator. Other action names are ignored.
    void doAction(const QString& name) override
    {
        if (name == pressAction())
            static_cast<SidebarNavigation*>(widget())->click();
    }
};

// Qt asks the installed factories in turn; nullptr for a foreign object passes the question on to
// the next one.
QAccessibleInterface* navigationAccessible(const QString&, QObject* object)
{
    if (auto* row = qobject_cast<SidebarNavigation*>(object))
        return new NavigationAccessible(row);
    return nullptr;
}

// The footer note's rounded `Brand.raised` backing at 65 %.
class FooterNote final : public QWidget {
public:
    explicit FooterNote(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = Brand::raised().resolve();
        // This replaces the colour's own alpha instead of scaling it.
        fill.setAlphaF(0.65f);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 15, 15);
        painter.fillPath(shape, fill);
    }
};

// The sidebar's background and the rule over its trailing edge.
class SidebarSurface final : public QWidget {
public:
    explicit SidebarSurface(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Brand::sidebar().resolve());
        QColor rule = Brand::border().resolve();
        rule.setAlphaF(0.45f);
        // Drawn after the fill so that it blends over it, in the last pixel column inside the
        // widget: x = 187 at a width of 188.
        painter.fillRect(QRect(width() - 1, 0, 1, height()), rule);
    }
};

} // namespace

// --- WindowArrangement ------------------------------------------------------------

WindowArrangement WindowArrangement::forWidth(double contentWidth)
{
    WindowArrangement a;
    // The step in sidebar width makes the page narrower at the threshold: 1099 gives 1099 - 168 -
    // 44 = 887, while 1100 gives 1100 - 188 - 44 = 868. Both stay above 850, so the dashboard does
    // not fall out of its wide form there.
    a.sidebarWidth = contentWidth >= 1100 ? 188 : 168;
    a.pageWidth = contentWidth - a.sidebarWidth - 44;
    // With the 168 sidebar, wide begins at a content width of 1062 and compact ends at 852; from
    // 852 up to 1062 neither flag is set. The minimum window width of 740 leaves a page of 528,
    // which is compact.
    a.wide = a.pageWidth >= 850;
    a.compact = a.pageWidth < 640;
    return a;
}

// --- SidebarNavigation --------------------------------------------------------------

SidebarNavigation::SidebarNavigation(const QString& title, const QString& icon, QWidget* parent)
    : QAbstractButton(parent), title_(title), icon_(icon)
{
    // The static initialiser runs once, for the first row made, and serves all later rows. It
    // comes before the rest of the setup so that the factory is in place before Qt can ask for a
    // row's interface.
    static const bool installed = [] {
        QAccessible::installFactory(navigationAccessible);
        return true;
    }();
    (void)installed;
    // Only the button's text is escaped. Painting, measuring and the accessible name use the plain
    // title.
    setText(PullDownButton::escaped(title));
    setAccessibleName(title);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// refresh() calls this for all rows, changed or not; the early return keeps unchanged rows from
// repainting and from announcing a change that did not happen.
void SidebarNavigation::setSelected(bool selected)
{
    if (selected == selected_)
        return;
    selected_ = selected;
    updateGeometry();
    update();
    // The state in the event marks which flags changed, not their new values. A client reads the
    // value back through NavigationAccessible::state(), so selected_ must already be set here.
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

// Measured in the selected weight whatever the current state, so that selecting a row cannot
// change the size it asks for. With a font no taller than 22 the height is 22 + 2 * 15 = 52, and
// the width is 58 plus the title.
QSize SidebarNavigation::sizeHint() const
{
    const QFontMetrics fm(rowFont(true));
    const int height = std::max(fm.height(), 22) + 2 * rowPaddingY;
    return {rowPaddingX * 2 + rowIconFrame + rowSpacing + fm.horizontalAdvance(title_), height};
}

QSize SidebarNavigation::minimumSizeHint() const
{
    // The narrow sidebar (168) is short of the trailing padding for the
    // longest titles: the title may run into it rather than lose letters.
    return sizeHint() - QSize(rowPaddingX, 0);
}

// Selection wins over hover, and the focus ring goes on top of either. The ink and font weight
// follow selection alone.
void SidebarNavigation::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(bounds, rowRadius, rowRadius);
    const QColor accent = Brand::accent().resolve();
    if (selected_) {
        QColor fill = accent;
        fill.setAlphaF(0.12f);
        painter.fillPath(shape, fill);
        QColor border = accent;
        border.setAlphaF(0.23f);
        painter.setPen(QPen(border, 1));
        // Half a pixel of inset puts the 1 px stroke wholly inside the widget, where it would
        // otherwise be cut in half at the edge. The radius shrinks by the same amount to stay
        // parallel to the fill.
        painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), rowRadius - 0.5, rowRadius - 0.5);
    } else if (hovered_) {
        painter.fillPath(shape, Brand::raised().resolve());
    }
    if (hasFocus()) {
        QColor ring = accent;
        ring.setAlphaF(0.6f);
        painter.setPen(QPen(ring, 1.5));
        painter.setBrush(Qt::NoBrush);
        // The 1.5 px pen reaches 0.75 outward from an inset of 1, which leaves 0.25 px to the
        // widget's edge, so the ring is not clipped.
        painter.drawRoundedRect(bounds.adjusted(1, 1, -1, -1), rowRadius - 1, rowRadius - 1);
    }
    const QColor ink = selected_ ? accent : Appearance::primaryText().resolve();
    const qreal glyph = 19;
    // The 19 px glyph is centred in its 22 px frame, so it starts at x = 12 + 1.5 = 13.5.
    SymbolIcons::paint(painter, icon_,
                       QRectF(rowPaddingX + (rowIconFrame - glyph) / 2, (bounds.height() - glyph) / 2, glyph, glyph), ink);
    painter.setFont(rowFont(selected_));
    painter.setPen(ink);
    // The title may run to the right edge with no trailing padding, as minimumSizeHint() allows.
    // In the 168 sidebar the row is 168 - 2 * 8 = 152 wide, which leaves 152 - 46 = 106 for the
    // title.
    const QRectF title(rowPaddingX + rowIconFrame + rowSpacing, 0,
                       bounds.width() - rowPaddingX - rowIconFrame - rowSpacing, bounds.height());
    // Elided with the painter's current font, since the two weights differ in width and the cut
    // must match what is drawn.
    painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetrics(painter.font()).elidedText(title_, Qt::ElideRight, int(title.width())));
}

// The flag is kept even while the row is selected, so a row that loses its selection under the
// pointer shows the hover fill at once.
void SidebarNavigation::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    hovered_ = true;
    update();
}

void SidebarNavigation::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    hovered_ = false;
    update();
}

// --- MainView -------------------------------------------------------------------------

MainView::MainView(AudioService& audio, AppCoordinator& windows, ViewSlots views, QWidget* parent)
    : QWidget(parent), audio_(audio), windows_(windows), slots_(std::move(views))
{
    setObjectName(QStringLiteral("MainView"));
    setMinimumSize(minimumWidth, minimumHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // arrangement_ already holds the values for 1280 from its member initialiser, so the sidebar
    // starts out 188 wide.
    sidebar_ = makeSidebar();
    row->addWidget(sidebar_);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    auto* canvas = new QWidget;
    canvas->setAutoFillBackground(false);
    auto* centring = new QHBoxLayout(canvas);
    // The 22 on each side is the 44 that WindowArrangement::forWidth() subtracts; the two must
    // change together.
    centring->setContentsMargins(22, 34, 22, 22);
    centring->setSpacing(0);
    auto* column = new QWidget(canvas);
    column->setMaximumWidth(pageMaximumWidth);
    pageColumn_ = new QVBoxLayout(column);
    pageColumn_->setContentsMargins(0, 0, 0, 0);
    pageColumn_->setSpacing(18);
    pageColumn_->setAlignment(Qt::AlignTop);
    // The column has the only stretch factor and takes the width up to its maximum of 1120. Beyond
    // that, from a window of about 1120 + 188 + 44 = 1352, the surplus is shared by the two
    // spacers and the column stays centred.
    centring->addStretch(0);
    centring->addWidget(column, 1);
    centring->addStretch(0);
    // Qt wants the widget's layout in place before this call. The scroll area takes ownership of
    // the canvas, which was made without a parent.
    scroll_->setWidget(canvas);
    row->addWidget(scroll_, 1);

    energySlot_ = new SlotHost(QStringLiteral("EnergyPage"), false, false, column);
    settingsSlot_ = new SlotHost(QStringLiteral("SettingsPage"), false, false, column);
    pageColumn_->addWidget(energySlot_);
    pageColumn_->addWidget(settingsSlot_);

    connect(&windows_, &AppCoordinator::sectionChanged, this, &MainView::sectionChanged);
    // No resize event has arrived yet, so a width of 1280 stands in; it gives a page of 1048 and
    // the wide form until the first resize.
    arrange(1280);
    // Needs the rows, column and slots made above. As page_ is still null, this first pass also
    // hides the slots that are not current.
    refresh();
}

MainView::~MainView() = default;

QWidget* MainView::makeSidebar()
{
    auto* sidebar = new SidebarSurface(this);
    sidebar->setFixedWidth(arrangement_.sidebarWidth);
    auto* column = new QVBoxLayout(sidebar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(22);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(18, 48, 18, 2);
    header->setSpacing(10);
    header->addWidget(new BrandMark(36, sidebar), 0, Qt::AlignVCenter);
    QFont nameFont = Fonts::system(20, QFont::Bold);
    nameFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.6);
    auto* name = new WrappingLabel(QStringLiteral("Orvane"), nameFont, Appearance::primaryText(), sidebar);
    name->setWrapping(false);
    header->addWidget(name, 1, Qt::AlignVCenter);
    column->addLayout(header);

    auto* nav = new QVBoxLayout;
    nav->setContentsMargins(8, 0, 8, 0);
    nav->setSpacing(7);
    struct Row {
        const char* title;
        const char* icon;
    };
    // The order is fixed by position: the connections below and refresh() address the rows as
    // rows_[0] to rows_[3], so a row that is moved or inserted must be moved there too.
    const Row rows[] = {{"My Microphone", "mic"}, {"Test My Mic", "headphones"}, {"Energy & Away", "moon.stars"},
        {"Settings", "slider.horizontal.3"}};
    for (const Row& r : rows) {
        auto* row = new SidebarNavigation(QString::fromUtf8(r.title), QString::fromUtf8(r.icon), sidebar);
        rows_.push_back(row);
        nav->addWidget(row);
    }
    connect(rows_[0], &QAbstractButton::clicked, this, [this] { windows_.setSection(AppCoordinator::Section::microphone); });
    connect(rows_[1], &QAbstractButton::clicked, this, [this] { windows_.showTest(); });
    connect(rows_[2], &QAbstractButton::clicked, this, [this] { windows_.showEnergy(); });
    connect(rows_[3], &QAbstractButton::clicked, this, [this] { windows_.showSettings(); });
    column->addLayout(nav);
    // Takes up the spare height, which holds the footer note at the bottom.
    column->addSpacerItem(new QSpacerItem(0, 24, QSizePolicy::Minimum, QSizePolicy::Expanding));

    auto* footerMargin = new QVBoxLayout;
    footerMargin->setContentsMargins(13, 13, 13, 13);
    auto* note = new FooterNote(sidebar);
    auto* noteColumn = new QVBoxLayout(note);
    noteColumn->setContentsMargins(13, 13, 13, 13);
    noteColumn->setSpacing(8);
    auto* local = new QHBoxLayout;
    local->setSpacing(6);
    local->addWidget(new SymbolView(QStringLiteral("laptopcomputer"), 12, 13, Appearance::primaryText(), note), 0,
                     Qt::AlignVCenter);
    auto* localText = new WrappingLabel(QStringLiteral("Only on your Mac"), Fonts::system(11, QFont::Medium),
                                        Appearance::primaryText(), note);
    local->addWidget(localText, 1);
    noteColumn->addLayout(local);
    noteColumn->addWidget(new WrappingLabel(QStringLiteral("Close the window to keep processing. Quit to stop your mic."),
                                            Fonts::system(11), Appearance::secondaryText(), note));
    footerMargin->addWidget(note);
    column->addLayout(footerMargin);
    return sidebar;
}

// Made on the first call and kept, but arranged on every call, so a dashboard created late still
// gets the current form. It is public and may run while another page is showing, so it leaves the
// visible page alone.
Dashboard& MainView::dashboard(bool wide, bool compact)
{
    if (!dashboard_) {
        dashboard_ = new Dashboard(audio_, windows_, slots_, pageColumn_->parentWidget());
        // An explicit hide() keeps the layout from showing the new child when it is inserted;
        // showPage() decides when it appears.
        dashboard_->hide();
        pageColumn_->insertWidget(0, dashboard_);
    }
    dashboard_->arrange(wide, compact);
    return *dashboard_;
}

// The other pages are hidden before the new one is shown, so that two pages do not share the
// column even briefly.
void MainView::showPage(QWidget* page)
{
    if (page_ == page)
        return;
    for (QWidget* w : {static_cast<QWidget*>(dashboard_.data()), static_cast<QWidget*>(energySlot_),
                       static_cast<QWidget*>(settingsSlot_)}) {
        if (w && w != page)
            w->hide();
    }
    page_ = page;
    // A slot without a view stays hidden, though it still counts as the current page. Callers
    // therefore set the view first; a later call with the same page returns early and would not
    // show it.
    if (page_ && !(qobject_cast<SlotHost*>(page_) && !static_cast<SlotHost*>(page_.data())->view()))
        page_->show();
}

void MainView::refresh()
{
    const AppCoordinator::Section section = windows_.section();
    rows_[0]->setSelected(section == AppCoordinator::Section::microphone);
    // The test row has no section of its own, so it is never highlighted.
    rows_[1]->setSelected(false);
    rows_[2]->setSelected(section == AppCoordinator::Section::energy);
    rows_[3]->setSelected(section == AppCoordinator::Section::settings);
    switch (section) {
    case AppCoordinator::Section::microphone:
        showPage(&dashboard(arrangement_.wide, arrangement_.compact));
        break;
    case AppCoordinator::Section::energy:
        // The energy view is built on the first visit and kept from then on, unlike the settings
        // view, which sectionChanged() drops.
        if (!energySlot_->view() && slots_.energyPage)
            energySlot_->setView(slots_.energyPage(audio_, audio_.energy()));
        showPage(energySlot_);
        break;
    case AppCoordinator::Section::settings:
        // Covers a start in the settings section, when no sectionChanged() has run to fill the
        // slot.
        if (!settingsSlot_->view() && slots_.settingsPage)
            settingsSlot_->setView(slots_.settingsPage(audio_, windows_));
        showPage(settingsSlot_);
        break;
    }
}

// The slots are emptied or filled before refresh(), because showPage() checks whether a slot has a
// view.
void MainView::sectionChanged(AppCoordinator::Section, AppCoordinator::Section current)
{
    // Sent on every move to a section other than energy, from microphone to settings as well,
    // without asking whether a check is running.
    if (current != AppCoordinator::Section::energy)
        audio_.energy().cancelTimerCheck(leaveEnergyMessage.toStdString());
    // The settings page's own state (a typed nickname, the open advanced
    // section) starts over on every entry.
    if (current != AppCoordinator::Section::settings)
        settingsSlot_->setView(nullptr);
    else if (slots_.settingsPage)
        settingsSlot_->setView(slots_.settingsPage(audio_, windows_));
    refresh();
    // The pages share one scroll area, so without this a new page would open at the old one's
    // scroll position.
    scroll_->verticalScrollBar()->setValue(0);
}

// Runs on every resize, so the sidebar's fixed width is set only when it crosses the 1100
// threshold, sparing a relayout. A dashboard not yet made is skipped; dashboard() later arranges
// it from the values stored here.
void MainView::arrange(double contentWidth)
{
    const WindowArrangement next = WindowArrangement::forWidth(contentWidth);
    const bool sidebarMoved = next.sidebarWidth != arrangement_.sidebarWidth;
    arrangement_ = next;
    if (sidebarMoved)
        sidebar_->setFixedWidth(arrangement_.sidebarWidth);
    if (dashboard_)
        dashboard_->arrange(arrangement_.wide, arrangement_.compact);
}

void MainView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange(width());
}

void MainView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Brand::canvas().resolve());
}

} // namespace ov
