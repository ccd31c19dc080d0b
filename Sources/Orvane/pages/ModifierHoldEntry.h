#pragma once
// Part of the processing card: adds a modifier-only hold from five check
// boxes, without pressing it (useful when another application takes the
// focus while Fn is recorded). A disclosure section, closed at first. The
// boxes are the view's own state: they stay as the user left them after
// adding and across every refresh. Main thread only.

#include "DisclosureGroup.h"
#include "HoldModifiers.h"

#include <array>

class QCheckBox;
class QPushButton;

namespace ov {

class AudioService;

class ModifierHoldEntry : public DisclosureGroup {
    Q_OBJECT

public:
    static inline const QString title = QStringLiteral("Enter a modifier-only hold without pressing it");

    // `audio` must outlive the section.
    explicit ModifierHoldEntry(AudioService& audio, QWidget* parent = nullptr);

    void refresh();
    // The modifiers of the ticked boxes.
    HoldModifiers chosen() const;

    // Control, Option, Command, Shift, Fn / Globe.
    QCheckBox* box(int index) const { return boxes_[std::size_t(index)]; }
    QPushButton* addButton() const { return add_; }

private:
    void add();

    AudioService& audio_;
    std::array<QCheckBox*, 5> boxes_{};
    QPushButton* add_;
};

} // namespace ov
