// The paint cost of the two styles: the main window's menu bar (its six menus), its main toolbar
// (fourteen buttons with icons and captions, one of them hot) and a 30-item menu with icons, all
// painted into one image per frame; 200 frames under each theme, the median reported.
#include "mainwindow/TBXNewOfficeXPTheme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStyleOption>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QIcon iconFor(int i)
{
    // Icons of their own colours, so that every transform has work to do.
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor::fromHsv((i * 37) % 360, 200, 220));
    p.setPen(Qt::black);
    p.drawEllipse(1, 1, 14, 14);
    return QIcon(QPixmap::fromImage(img));
}

double medianFrameUs(QMainWindow& window, QMenu& menu, QToolBar& bar)
{
    QImage frame(1280, 900, QImage::Format_ARGB32_Premultiplied);
    QWidget* hot = bar.widgetForAction(bar.actions().at(3));
    std::vector<double> us;
    for (int i = 0; i < 200; ++i) {
        QElapsedTimer t;
        t.start();
        QPainter p(&frame);
        window.menuBar()->render(&p, QPoint(0, 0));
        bar.render(&p, QPoint(0, 30));
        // One button under the pointer.
        QStyleOptionToolButton opt;
        opt.initFrom(hot);
        opt.rect = hot->rect();
        opt.state |= QStyle::State_MouseOver | QStyle::State_AutoRaise | QStyle::State_Raised;
        opt.subControls = QStyle::SC_ToolButton;
        opt.icon = static_cast<QToolButton*>(hot)->icon();
        opt.iconSize = bar.iconSize();
        opt.text = static_cast<QToolButton*>(hot)->text();
        opt.toolButtonStyle = Qt::ToolButtonTextUnderIcon;
        p.translate(hot->pos() + QPoint(0, 30));
        hot->style()->drawComplexControl(QStyle::CC_ToolButton, &opt, &p, hot);
        p.resetTransform();
        menu.render(&p, QPoint(200, 100));
        p.end();
        us.push_back(t.nsecsElapsed() / 1000.0);
    }
    std::sort(us.begin(), us.end());
    return us[us.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    InitTBXThemes();
    RegisterPivoraThemes();

    QMainWindow window;
    for (const char* m : {"&File", "&Image", "&View", "&Preferences", "&Tools", "&Help"})
        window.menuBar()->addMenu(QString::fromLatin1(m))->addAction(QStringLiteral("Item"));
    auto* bar = new QToolBar(&window);
    window.addToolBar(bar);
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar->setIconSize(QSize(16, 16));
    const char* captions[] = {"Edit Image", "Save as", "Print", "Previews", "Email", "Web", "Pref",
                              "Play All", "Slide Show", "Search", "Rename", "Delete", "Scan Slower", "Wallpaper"};
    for (int i = 0; i < 14; ++i)
        bar->addAction(iconFor(i), QString::fromLatin1(captions[i]));
    QMenu menu;
    for (int i = 0; i < 30; ++i) {
        QAction* a = menu.addAction(iconFor(i + 14), QStringLiteral("Menu item number %1").arg(i + 1));
        if (i % 7 == 3)
            a->setEnabled(false);
        if (i % 10 == 9)
            menu.addSeparator();
    }
    window.resize(1280, 800);
    window.show();
    QCoreApplication::processEvents();
    menu.ensurePolished();
    menu.adjustSize();

    double office = 0, def = 0;
    for (const char* theme : {"NewOfficeXPTheme", "NewDefaultTheme"}) {
        SelectTBXTheme(QString::fromLatin1(theme));
        menu.adjustSize();
        QCoreApplication::processEvents();
        medianFrameUs(window, menu, *bar);   // warm-up: icon transforms cached, fonts loaded
        const double us = medianFrameUs(window, menu, *bar);
        (theme[3] == 'O' ? office : def) = us;
        std::printf("%s: median frame %.0f us\n", theme, us);
    }
    std::printf("themes: office %.0f us, default %.0f us, ratio %.2f\n", office, def, def / office);
    return 0;
}
