#pragma once
// The main window's whole content: a sidebar (the mark, four navigation
// rows, a footer note) beside a scrolling page area that shows the page of
// the coordinator's section: the microphone dashboard, the energy page or
// the settings page. The window width picks the sidebar's width and the
// dashboard's arrangement; leaving the energy section ends a running guided
// quiet-stop check. Owns no model state. Main thread only.

#include "Dashboard.h"
#include "ViewSlots.h"

#include "AppCoordinator.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <utility>
#include <vector>

class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace ov {

class AudioService;
class Dashboard;
class SlotHost;

// The widths that follow from the content width W: the sidebar S is 188
// from W = 1100 on, else 168; the page P = W − S − 44 (its padding, 22 a
// side; not capped by the page's own maximum); the dashboard is wide from
// P = 850 on and compact below 640.
struct WindowArrangement {
    int sidebarWidth = 168;
    double pageWidth = 0;
    bool wide = false;
    bool compact = false;

    static WindowArrangement forWidth(double contentWidth);
    friend bool operator==(const WindowArrangement&, const WindowArrangement&) = default;
};

// One row of the sidebar: symbol and title, the accent tint and fill while
// selected, the raised fill while hovered. Assistive technology reads it as
// a button with the selected state when it is the current section.
class SidebarNavigation final : public QAbstractButton {
    Q_OBJECT

public:
    SidebarNavigation(const QString& title, const QString& icon, QWidget* parent = nullptr);

    // The title as shown ("Energy & Away"); the button's text() doubles
    // the '&' so that it never becomes a keyboard mnemonic.
    const QString& title() const { return title_; }
    const QString& icon() const { return icon_; }
    bool selected() const { return selected_; }
    void setSelected(bool selected);
    bool hovered() const { return hovered_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString title_;
    QString icon_;
    bool selected_ = false;
    bool hovered_ = false;
};

class MainView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int minimumWidth = 740;
    static constexpr int minimumHeight = 590;
    static constexpr int pageMaximumWidth = 1120;
    static inline const QString leaveEnergyMessage =
        QStringLiteral("Check canceled because you left Energy & Away. Original timer settings restored.");

    MainView(AudioService& audio, AppCoordinator& windows, ViewSlots views, QWidget* parent = nullptr);
    ~MainView() override;

    const WindowArrangement& arrangement() const { return arrangement_; }
    // The page shown now.
    QWidget* page() const { return page_; }
    // The microphone page, arranged as `wide` and `compact` say; it is made
    // once and rearranged in place.
    Dashboard& dashboard(bool wide, bool compact);
    Dashboard* dashboardPage() const { return dashboard_; }
    QWidget* sidebar() const { return sidebar_; }
    QScrollArea* pageArea() const { return scroll_; }
    const std::vector<SidebarNavigation*>& navigation() const { return rows_; }
    // The energy and settings pages' places.
    SlotHost* energySlot() const { return energySlot_; }
    SlotHost* settingsSlot() const { return settingsSlot_; }

    // Shows the section's page and selects its row; idempotent.
    void refresh();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* makeSidebar();
    void sectionChanged(AppCoordinator::Section previous, AppCoordinator::Section current);
    void showPage(QWidget* page);
    void arrange(double contentWidth);

    AudioService& audio_;
    AppCoordinator& windows_;
    ViewSlots slots_;
    WindowArrangement arrangement_ = WindowArrangement::forWidth(1280);
    QWidget* sidebar_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* pageColumn_ = nullptr;
    QPointer<QWidget> page_;
    QPointer<Dashboard> dashboard_;
    SlotHost* energySlot_ = nullptr;
    SlotHost* settingsSlot_ = nullptr;
    std::vector<SidebarNavigation*> rows_;
};

} // namespace ov
