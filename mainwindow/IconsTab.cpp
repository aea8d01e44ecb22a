/*
 * Builds the Icons page's list and its save command. LoadIconList fills FIconFile from a path and
 * adds one item per directory entry, storing the entry's index under kEntryRole. IconDelegate
 * reads that index back to draw the decoded image and to size the row with ItemHeight.
 * TBItem7Click asks for a target for each selected item through SaveIconDlg, builds a one-image
 * file with SingleIconFile, and gathers every failure into one closing message. When the page body
 * is absent, FList stays null and the methods that need the list return early.
 */
#include "mainwindow/IconsTab.h"

#include "mainwindow/DisplayPages.h"
#include "mainwindow/FolderBrowser.h"
#include "mainwindow/Main.h"
#include "mainwindow/MainShell.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/fs/AtomicFile.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

// Each item carries its index into FIconFile's Entries and Handles, so the delegate does not
// depend on the row number.
constexpr int kEntryRole = Qt::UserRole;   // the item's entry index

// Items drawn as the list box drew them: the brush over the whole item (highlighted when chosen),
// the image at the top left at its decoded size, the text on one line at the bottom.
class IconDelegate : public QStyledItemDelegate {
public:
    IconDelegate(const TIconsTab* tab, QObject* parent) : QStyledItemDelegate(parent), m_tab(tab) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        const bool selected = option.state & QStyle::State_Selected;
        // Unselected items are filled with plain white rather than the palette's colour.
        painter->fillRect(option.rect, selected ? option.palette.highlight() : QBrush(Qt::white));
        const int i = index.data(kEntryRole).toInt();
        const TIconObj& icons = m_tab->IconFile();
        // Handles may be shorter than Entries or hold a null image for an entry. Such an item is
        // drawn with its text only.
        if (i >= 0 && i < icons.Handles.size() && !icons.Handles[i].isNull()) {
            // The clip keeps an image larger than its row inside the item.
            painter->setClipRect(option.rect);
            painter->drawImage(option.rect.topLeft() + QPoint(2, 2), icons.Handles[i]);
            painter->setClipping(false);
        }
        painter->setPen(selected ? option.palette.highlightedText().color() : option.palette.text().color());
        // The text box is 16 high and ends 4 pixels above the item's bottom. For an item spanning
        // y 0 to 39, bottom() + 1 - 20 gives 20, so the text occupies y 20 to 35.
        const QRect text(option.rect.left() + 2, option.rect.bottom() + 1 - 20, option.rect.width() - 4, 16);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine,
                          index.data(Qt::DisplayRole).toString());
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int i = index.data(kEntryRole).toInt();
        const TIconObj& icons = m_tab->IconFile();
        // An index outside Entries gets 40, the same floor that ItemHeight applies.
        const int h = i >= 0 && i < icons.Entries.size() ? TIconsTab::ItemHeight(icons.Entries[i]) : 40;
        return QSize(option.rect.width(), h);
    }

private:
    const TIconsTab* m_tab;
};

// Low byte first; put32 below follows the same order over four bytes.
void put16(QByteArray& out, uint16_t v)
{
    out.append(char(v & 0xFF));
    out.append(char(v >> 8));
}

void put32(QByteArray& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

} // namespace

TIconsTab::TIconsTab(TfrmMain* Main) : QObject(Main), FMain(Main)
{
    TMainShell* shell = Main->Shell();
    if (QWidget* body = shell->PageBody(QStringLiteral("tabIcons"))) {
        FPanel1 = new QLabel(QStringLiteral("Right click to extract icons"), body);
        FPanel1->setObjectName(QStringLiteral("Panel1"));
        FPanel1->setAlignment(Qt::AlignCenter);
        FPanel1->setMargin(4);
        body->layout()->addWidget(FPanel1);
        FList = new QListWidget(body);
        FList->setObjectName(QStringLiteral("lbIcons"));
        FList->setSelectionMode(QAbstractItemView::ExtendedSelection);
        FList->setItemDelegate(new IconDelegate(this, FList));
        FList->setUniformItemSizes(false);
        QPalette white = FList->palette();
        white.setColor(QPalette::Base, Qt::white);
        FList->setPalette(white);
        FList->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(FList, &QWidget::customContextMenuRequested, this, [this, shell](const QPoint& at) {
            if (QMenu* popup = shell->Menu(QStringLiteral("popIcons")))
                popup->popup(FList->viewport()->mapToGlobal(at));
        });
        body->layout()->addWidget(FList);
    }
    shell->SetHandler(QStringLiteral("popSaveIcons"), [this] { TBItem7Click(); });

    SaveIconDlg = [this](const QString& Folder) {
        QFileDialog dialog(FMain, QStringLiteral("Extract Icons"), Folder, QStringLiteral("Icon (*.ICO)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // The dialog's name filters match without regard to case, so "*.ICO" lists "a.ico" too.
        dialog.setDefaultSuffix(QStringLiteral("ico"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().first();
    };
    Main->DisplayPages()->Hooks.LoadIconList = [this](const QString& Path) { LoadIconList(Path); };
}

TIconsTab::~TIconsTab() = default;

QString TIconsTab::ItemText(const TIconDirEntry& Entry)
{
    // A colour count of 0 is shown as 256, so a 32 by 32 entry with count 0 reads "32x32,
    // 256-color".
    return QStringLiteral("%1x%2, %3-color").arg(int(Entry.Width)).arg(int(Entry.Height)).arg(Entry.ColorCount ? int(Entry.ColorCount) : 256);
}

int TIconsTab::ItemHeight(const TIconDirEntry& Entry)
{
    // A 16-high entry gets 40 and a 48-high entry gets 72, which leaves 24 pixels under the image
    // for the text line.
    return std::max(40, int(Entry.Height) + 24);
}

QByteArray TIconsTab::SingleIconFile(const TIconObj& Icons, int I)
{
    // Both Entries and Images must hold index I.
    if (I < 0 || I >= Icons.Entries.size() || I >= Icons.Images.size())
        return {};
    const TIconDirEntry& e = Icons.Entries[I];
    const QByteArray& block = Icons.Images[I];
    // The block's length must equal the size recorded in the entry. An empty block is refused even
    // when the entry also records 0.
    if (block.size() != qsizetype(e.BytesInRes) || block.isEmpty())
        return {};
    QByteArray out;
    // 22 is the 6-byte header plus one 16-byte directory entry, so the image bytes start at offset
    // 22, the value written below.
    out.reserve(22 + block.size());
    put16(out, Icons.Reserved);
    put16(out, Icons.ResType);
    // The image count: one.
    put16(out, 1);
    out.append(char(e.Width));
    out.append(char(e.Height));
    out.append(char(e.ColorCount));
    out.append(char(e.Reserved));
    put16(out, e.Planes);
    put16(out, e.BitCount);
    put32(out, e.BytesInRes);
    put32(out, 22);
    out.append(block);
    return out;
}

void TIconsTab::LoadIconList(const QString& Path)
{
    // The page is shown and brought forward even when the list could not be built.
    FMain->DisplayPages()->SetTabShown(QStringLiteral("tabIcons"), true);
    FMain->DisplayPages()->ActivatePage(QStringLiteral("tabIcons"));
    if (!FList)
        return;
    FList->show();
    // Cleared first so that entries from the previously shown file are not kept next to the new
    // ones.
    FIconFile.Clear();
    FIconFile.LoadFromFile(Path);
    FList->clear();
    for (int i = 0; i < FIconFile.Entries.size(); ++i) {
        auto* item = new QListWidgetItem(ItemText(FIconFile.Entries[i]));
        item->setData(kEntryRole, i);
        // Uniform item sizes are off, so each row takes its own height from this hint; the width
        // of 0 leaves the width to the view.
        item->setSizeHint(QSize(0, ItemHeight(FIconFile.Entries[i])));
        FList->addItem(item);
    }
}

void TIconsTab::TBItem7Click()
{
    if (!FList || FList->selectedItems().isEmpty())
        return;
    const QString folder = FMain->FolderBrowser()->Panel2Caption();
    QStringList unwritten;
    // Rows are walked in order, so the dialogs come up from top to bottom.
    for (int row = 0; row < FList->count(); ++row) {
        QListWidgetItem* item = FList->item(row);
        if (!item->isSelected())
            continue;
        // One dialog per selected item, each starting in the folder browser's caption folder. A
        // cancel skips that item only and records nothing.
        const QString target = SaveIconDlg ? SaveIconDlg(folder) : QString();
        if (target.isEmpty())
            continue;
        const QByteArray bytes = SingleIconFile(FIconFile, item->data(kEntryRole).toInt());
        if (bytes.isEmpty()) {
            // A bad image is reported by the target's file name; nothing is written for it.
            unwritten << QFileInfo(target).fileName() + QStringLiteral(" (the image could not be read)");
            continue;
        }
        try {
            plat::saveFileAtomically(target, bytes);
        } catch (const std::exception& e) {
            // A failed write is reported by the exception's text, and the loop continues with the
            // next item.
            unwritten << QString::fromStdString(e.what());
        }
    }
    if (!unwritten.isEmpty())
        plat::showMessage(QStringLiteral("These icons were not saved:\n") + unwritten.join(QLatin1Char('\n')));
}
