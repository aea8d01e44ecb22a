// The tabs of the animation pages: shown around a GIF of several frames, hidden for every other
// picture. What the pages hold (the animation, its frames, the icon list) is filled by their own code.
#include "mainwindow/Main.h"

#include "mainwindow/DisplayPages.h"

void TfrmMain::ShowAnimatedGifTabs()
{
    FDisplayPages->SetTabShown(QStringLiteral("tabAnimatedGif"), true);
    FDisplayPages->SetTabShown(QStringLiteral("tabAnimatedInfo"), true);
    FDisplayPages->ActivatePage(QStringLiteral("tabAnimatedGif"));
}

void TfrmMain::HideAnimatedGifTabs()
{
    FDisplayPages->ActivatePage(QStringLiteral("tabDisplay"));
    for (const char* page : {"tabAnimatedGif", "tabAnimatedInfo", "tabIcons"})
        FDisplayPages->SetTabShown(QString::fromLatin1(page), false);
}
