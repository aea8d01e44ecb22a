#pragma once
// A framed group of exclusive choices with an item index, as the preferences dialog uses it.
// Setting the index from code emits itemChanged like a user's click does (only when it changes);
// an index outside the items selects none.
#include <QGroupBox>
#include <QStringList>

class QButtonGroup;

class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    RadioGroup(const QString& objectName, const QString& caption, const QStringList& items, QWidget* parent = nullptr);

    int itemIndex() const;                 // -1: none
    void setItemIndex(int index);
    int count() const;

signals:
    void itemChanged(int index);

private:
    QButtonGroup* m_buttons;
};
