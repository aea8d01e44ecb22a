/*
 * Builds the group's radio buttons, numbered by their position, and turns the button group's
 * toggles into itemChanged; setItemIndex either checks a button by that number or unticks the
 * checked one.
 */
#include "core/widgets/RadioGroup.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

RadioGroup::RadioGroup(const QString& objectName, const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent), m_buttons(new QButtonGroup(this))
{
    setObjectName(objectName);
    auto* layout = new QVBoxLayout(this);
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i]);
        // Each button is named after the group and its position, so a group "RadioGroup2" with two
        // items holds "RadioGroup2_0" and "RadioGroup2_1".
        b->setObjectName(objectName + QStringLiteral("_%1").arg(i));
        m_buttons->addButton(b, i);
        layout->addWidget(b);
    }
    connect(m_buttons, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        // idToggled also fires for the button turning off; only the one turning on reports, so a
        // change from item 0 to item 1 emits itemChanged(1) once.
        if (on)
            emit itemChanged(id);
    });
}

int RadioGroup::itemIndex() const
{
    return m_buttons->checkedId();
}

int RadioGroup::count() const
{
    return int(m_buttons->buttons().size());
}

void RadioGroup::setItemIndex(int index)
{
    if (index == itemIndex())
        return;
    if (QAbstractButton* b = m_buttons->button(index)) {
        b->setChecked(true);
        return;
    }
    // None: an exclusive group cannot untick its last button without giving up exclusiveness.
    QAbstractButton* current = m_buttons->checkedButton();
    // Unticking this way emits no itemChanged, since no button turns on.
    m_buttons->setExclusive(false);
    current->setChecked(false);
    m_buttons->setExclusive(true);
}
