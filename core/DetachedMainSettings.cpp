/*
 * Stands in for the main window's checked and hidden item states: the constructor starts the
 * toolbar and caption items checked, and the two lookups answer from the stored map and set.
 */
#include "core/DetachedMainSettings.h"

DetachedMainSettings::DetachedMainSettings()
{
    // The main window's designed state: every toolbar shown, captions shown.
    for (const char* item : {"mnuTBMain", "mnuTBZoom", "mnuTBScale", "mnuTBFavorites", "mnuShowCaptions"})
        m_checked[QLatin1String(item)] = true;
}

bool DetachedMainSettings::itemChecked(const QString& item) const
{
    const auto it = m_checked.find(item);
    return it != m_checked.end() && it->second;
}

void DetachedMainSettings::setItemVisible(const QString& item, bool visible)
{
    if (visible)
        m_hidden.remove(item);
    else
        m_hidden.insert(item);
}
