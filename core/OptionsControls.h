#pragma once
// The preferences dialog's controls as loading and saving the preferences use them, by objectName.
// The dialog implements it; tests use a fake.
//
// Conventions: setting a check box, radio group, gauge bar, edit box or folder box runs its change
// handler when the state changes; setting a drop-down list by index runs none.
#include <QString>
#include <QStringList>

class IOptionsControls {
public:
    virtual ~IOptionsControls() = default;

    virtual bool isChecked(const QString& box) const = 0;
    virtual void setChecked(const QString& box, bool checked) = 0;
    virtual int itemIndex(const QString& control) const = 0;        // radio groups and drop-downs; -1 none
    virtual void setItemIndex(const QString& control, int index) = 0;
    virtual QString text(const QString& control) const = 0;         // edit boxes; a folder box's path
    virtual void setText(const QString& control, const QString& text) = 0;
    virtual int position(const QString& bar) const = 0;
    virtual void setPosition(const QString& bar, int position) = 0;
    virtual void setEnabled(const QString& control, bool enabled) = 0;
    virtual void setCaption(const QString& control, const QString& caption) = 0;

    // lbNewsServers.
    virtual QStringList newsServerItems() const = 0;
    virtual void addNewsServerItem(const QString& name) = 0;
    virtual void selectNewsServerItem(const QString& name) = 0;     // exact name; "" selects none
    virtual QString selectedNewsServerItem() const = 0;
};
