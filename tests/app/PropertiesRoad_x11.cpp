// The picture properties from the viewer's popup, in the whole program's window: the pages filled
// from the shown file, a caption typed and saved under the same name (read back by exiv2, the
// viewer showing the file again), No writing nothing, and a missing country-code list.
#include "tests/app/MainRoad.h"
#include "platform/imaging/Iptc.h"
#include "tools/Properties.h"
#include "tools/T_NavigatorComboBox.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSpinBox>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

using namespace testsupport;
using namespace mainroad;

namespace {

class PropertiesRoad : public MainRoad {
protected:
    // A right click on the viewer as the window system gives it, then "Properties" clicked in the
    // popup; Act runs in the dialog while it is up. False when the dialog never came up.
    bool openProperties(const std::function<void(TPropertyDialog*)>& Act)
    {
        // seen becomes true once the timer has found the dialog and run Act; the result below
        // rests on it.
        bool seen = false;
        QTimer poll;
        poll.setInterval(20);
        // The timer is the only way in while the dialog is up, because the menu click that opens
        // the modal dialog does not return until the dialog closes; every 20 ms it looks for a
        // visible TPropertyDialog as the active modal widget.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* d = qobject_cast<TPropertyDialog*>(QApplication::activeModalWidget());
            if (!d || !d->isVisible())
                return;
            poll.stop();
            seen = true;
            Act(d);
            // When Act has not closed the dialog itself, it is rejected so that its modal loop
            // ends and the menu click can return.
            if (d->isVisible())
                d->reject();
        });
        QWidget* viewport = dst()->viewport();
        // The viewport's centre is mapped into the main window's coordinates and the click is sent
        // to the window handle, so it arrives as a click from the window system would.
        QTest::mouseClick(main->windowHandle(), Qt::RightButton, {}, viewport->mapTo(main, viewport->rect().center()));
        QMenu* menu = nullptr;
        if (!waitUntil([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }, 5000))
            return false;
        // False when the popup lacks the "popProperties" action, so the test never clicks a wrong
        // item.
        QAction* item = shell()->Action("popProperties");
        if (!item || !menu->actions().contains(item))
            return false;
        // The poll starts just before the click, because the click blocks while the dialog runs.
        poll.start();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        // The dialog is modal: the click returns once it is closed.
        waitUntil([&] { return seen && !QApplication::activeModalWidget(); }, 5000);
        return seen;
    }
    // "Advanced" clicked in the dialog; Act runs in the parameters dialog while it is up, which is
    // then closed.
    static void inAdvanced(TPropertyDialog* d, const std::function<void(QDialog*)>& Act)
    {
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // Until the parameters dialog opens, the property dialog itself is the active modal
            // widget; it is skipped so Act runs only on the new dialog.
            auto* params = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!params || params == d)
                return;
            poll.stop();
            Act(params);
            // Rejecting the parameters dialog ends its modal loop, which lets the blocking click
            // on Button3 below return to the caller.
            params->reject();
        });
        poll.start();
        QTest::mouseClick(d->findChild<QPushButton*>("Button3"), Qt::LeftButton);
    }
    static void showPage(QTabWidget* pages, int index)
    {
        // The click lands on the centre of the tab's rectangle in the tab bar, as a user's click
        // would.
        QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {}, pages->tabBar()->tabRect(index).center());
    }
    static QString exiv2Value(const QString& path, const QString& key)
    {
        QProcess p;
        // With -PIkv and -K, exiv2 prints one line for the key: its name, then its value.
        p.start("exiv2", {"-PIkv", "-K", key, path});
        p.waitForFinished(20000);
        const QString out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        // Dropping the first space-separated word leaves the value: "Iptc.Application2.Caption   A
        // road caption" gives "A road caption"; an empty output gives an empty string.
        return out.section(' ', 1).trimmed();
    }
};

TEST_F(PropertiesRoad, ThePopupsPropertiesShowTheShownFileAndSaveATypedCaption)
{
    QByteArray jpeg = makeJpeg(quarters(40, 30));
    // A JPEG comment segment (marker FF FE, length 7 = 2 length bytes + 5 text bytes, 9 bytes in
    // all) goes right after the 2-byte start-of-image marker; the dialog's memo must then show
    // "hello".
    jpeg.insert(2, QByteArray("\xFF\xFE\x00\x07hello", 9));
    const QString a = write(pictures, "a.jpg", jpeg);
    // The file gets a Headline of "Old" before the program starts, so the test can show that
    // saving a caption keeps the other IPTC fields.
    ASSERT_EQ(QProcess::execute("exiv2", {"-M", "set Iptc.Application2.Headline String Old", "mo", a}), 0);
    start({a});
    ASSERT_EQ(main->DisplayedFile(), a);

    // The message box is answered Yes and the save dialog OK; both recorders keep what was shown
    // for the checks after the dialog closes.
    DialogRecorder boxes({plat::ModalResult::Yes});
    SaveDialogRecorder saves({"OK"});
    ASSERT_TRUE(openProperties([&](TPropertyDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Image Properties - JPEG Bitmap (JPG)");
        EXPECT_EQ(d->findChild<QLineEdit*>("WidthEdit")->text(), "40");
        EXPECT_EQ(d->findChild<QLineEdit*>("HeightEdit")->text(), "30");
        EXPECT_EQ(d->findChild<QLineEdit*>("edtScheme")->text(), "YCbCr");
        EXPECT_EQ(d->findChild<QPlainTextEdit*>("Memo1")->toPlainText(), "Photoshop 3.0\nhello");
        // The size label must show the file's size on disk, formatted with thousands separators.
        EXPECT_EQ(d->findChild<QLabel*>("lbFileSizebytes")->text(), FormatThousands(QFileInfo(a).size()));
        EXPECT_TRUE(d->findChild<QCheckBox*>("cbNormal")->isChecked());
        // More than 200 entries shows that the country-code list was loaded from its file.
        EXPECT_GT(d->CountryCodes()->count(), 200);
        auto* pages = d->findChild<QTabWidget*>("PageControl1");
        auto* iptc = d->findChild<QTabWidget*>("IptcPages");
        saveShot(d->grab().toImage(), "properties-file-attributes");
        showPage(pages, 1);
        saveShot(d->grab().toImage(), "properties-gif");
        showPage(pages, 2);
        for (int i = 0; i < iptc->count(); ++i) {
            showPage(iptc, i);
            saveShot(d->grab().toImage(), "properties-iptc-" + iptc->tabText(i).toLower());
        }
        // Field(105) holds the Headline read from the file; the caption typed below goes into
        // Field(120) and is read back as Iptc.Application2.Caption.
        EXPECT_EQ(static_cast<QLineEdit*>(d->Field(105))->text(), "Old");
        showPage(iptc, 1);   // "Credit"
        QWidget* caption = d->Field(120);
        ASSERT_TRUE(caption->isVisible());
        QTest::mouseClick(caption, Qt::LeftButton);
        QTest::keyClicks(caption, "A road caption");
        // Button2 closes the dialog with the changed caption, which brings up the question
        // recorded in boxes.
        QTest::mouseClick(d->findChild<QPushButton*>("Button2"), Qt::LeftButton);
    }));
    EXPECT_EQ(boxes.texts(), QStringList{"You have changed the IPTC information. Do you wish to save it?"});
    ASSERT_EQ(saves.count(), 1);
    EXPECT_EQ(saves.last().fileName, a);
    EXPECT_EQ(exiv2Value(a, "Iptc.Application2.Caption"), "A road caption");
    // The Headline is still "Old" after the save, so the write kept the fields it did not change.
    EXPECT_EQ(exiv2Value(a, "Iptc.Application2.Headline"), "Old");
    // After the save the viewer shows the file again; settled() lets it finish before the viewer
    // is checked.
    settled();
    EXPECT_EQ(main->DisplayedFile(), a);
    // More than one colour: the viewer shows the picture again, not a blank area.
    EXPECT_GT(coloursIn(viewerShot()), 1);

    // No: nothing is written.
    const QByteArray saved = [&] { QFile f(a); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    // The second round answers No, and clear() empties the recorded texts so the count below
    // covers only this round.
    boxes.clear();
    boxes.answer(plat::ModalResult::No);
    ASSERT_TRUE(openProperties([&](TPropertyDialog* d) {
        showPage(d->findChild<QTabWidget*>("PageControl1"), 2);
        showPage(d->findChild<QTabWidget*>("IptcPages"), 1);
        QTest::mouseClick(d->Field(120), Qt::LeftButton);
        QTest::keyClicks(d->Field(120), " more");
        QTest::mouseClick(d->findChild<QPushButton*>("Button2"), Qt::LeftButton);
    }));
    EXPECT_EQ(boxes.count(), 1);
    // The save count stays at 1 from the first round: No opened no save dialog.
    EXPECT_EQ(saves.count(), 1);
    QFile f(a);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file's bytes are those after the first save, so No wrote nothing.
    EXPECT_EQ(f.readAll(), saved);
}

TEST_F(PropertiesRoad, TheCountryBoxCompletesTypedKeysAfterItsDelayComparingExactly)
{
    start({picture("c.jpg", quarters(20, 10))});
    ASSERT_TRUE(openProperties([&](TPropertyDialog* d) {
        showPage(d->findChild<QTabWidget*>("PageControl1"), 2);
        showPage(d->findChild<QTabWidget*>("IptcPages"), 0);    // "Origin"
        TNavigatorComboBox* box = d->CountryCodes();
        ASSERT_TRUE(box->isVisible());
        ASSERT_TRUE(userClick(box->lineEdit(), box->lineEdit()->rect().center()));
        ASSERT_TRUE(waitUntil([&] { return box->hasFocus(); }, 5000));
        const auto text = [&] { return box->currentText(); };

        // A small d: the list holds only capitals, so nothing completes.
        ASSERT_TRUE(userKeys({"d"}));
        // The typed key has reached the box once its text is no longer empty.
        ASSERT_TRUE(waitUntil([&] { return !text().isEmpty(); }, 5000));
        EXPECT_EQ(text(), "d");
        // Waiting 600 ms lets any completion delay pass; the text stays "d" with no item chosen,
        // because the comparison is exact and a lowercase "d" matches no entry.
        QTest::qWait(600);
        EXPECT_EQ(text(), "d");
        EXPECT_EQ(box->currentIndex(), -1);

        // D, a pause: DEU with its tail highlighted; N then replaces the tail and completes to DNK.
        ASSERT_TRUE(userKeys({"BackSpace", "D"}));
        ASSERT_TRUE(waitUntil([&] { return text().startsWith(u'D'); }, 5000));
        EXPECT_EQ(text(), "D");
        QTest::qWait(120);    // well within the delay: still as typed
        EXPECT_EQ(text(), "D");
        // After the delay the box completes "D" to "DEU" and selects the completed tail "EU", so
        // the next key replaces it.
        ASSERT_TRUE(waitUntil([&] { return text() == "DEU"; }, 5000));
        EXPECT_EQ(box->lineEdit()->selectedText(), "EU");
        ASSERT_TRUE(userKeys({"N"}));
        ASSERT_TRUE(waitUntil([&] { return text() != "DEU"; }, 5000));
        // Right after the key, the text is the typed "DN", before completion runs again.
        EXPECT_EQ(text(), "DN");
        ASSERT_TRUE(waitUntil([&] { return text() == "DNK"; }, 5000));
        EXPECT_EQ(box->lineEdit()->selectedText(), "K");
        // The completed text also chooses the list's "DNK" entry, not only the edit's text.
        EXPECT_EQ(box->currentIndex(), box->findText("DNK"));
        saveShot(d->grab().toImage(), "properties-country-completed");
    }));
}

TEST_F(PropertiesRoad, AMissingCountryCodeListIsSaidAndAdvancedShowsTheParametersReadOnly)
{
    start({picture("b.jpg", quarters(20, 10))});
    QTemporaryDir empty;
    const QString folder = TPropertyDialog::CountryCodesFolder();
    // CountryCodesFolder() returns a reference, so this assignment points the dialog's list load
    // at an empty folder; the old value is restored after the dialog.
    TPropertyDialog::CountryCodesFolder() = empty.path();
    DialogRecorder boxes;
    // EXPECT_TRUE rather than ASSERT_TRUE, so a failure here still lets the folder be restored
    // below.
    EXPECT_TRUE(openProperties([&](TPropertyDialog* d) {
        EXPECT_EQ(d->CountryCodes()->count(), 0);
        EXPECT_EQ(d->findChild<QLineEdit*>("WidthEdit")->text(), "20");
        // "Advanced" shows the JPEG parameters, read only.
        QString title;
        bool readOnly = false;
        inAdvanced(d, [&](QDialog* params) {
            title = params->windowTitle();
            auto* pages = params->findChild<QTabWidget*>();
            // The parameters count as read only when the tab widget's current page is disabled;
            // with no tab widget readOnly stays false.
            readOnly = pages && !pages->currentWidget()->isEnabled();
        });
        EXPECT_EQ(title, "Parameters preview");
        EXPECT_TRUE(readOnly);
        // Button1 closes the property dialog from within Act.
        QTest::mouseClick(d->findChild<QPushButton*>("Button1"), Qt::LeftButton);
    }));
    TPropertyDialog::CountryCodesFolder() = folder;
    // The missing list is reported in exactly one message box.
    EXPECT_EQ(boxes.texts(), QStringList{"Country codes.txt file missing"});
}

TEST_F(PropertiesRoad, AdvancedShowsTheFilesOwnParametersAndABitmapItsOwnBits)
{
    JpegSpec spec;
    spec.quality = 90;
    const QString jpeg = write(pictures, "a.jpg", makeJpeg(quarters(40, 30), spec));
    const QString bmp = write(pictures, "b.bmp", makeBmp(makeIndexedImage(32, 16, 16), 4));
    start({jpeg});
    ASSERT_EQ(main->DisplayedFile(), jpeg);
    int quality = 0;
    ASSERT_TRUE(openProperties([&](TPropertyDialog* d) {
        inAdvanced(d, [&](QDialog* params) {
            // When the spin box is missing, quality stays 0 and the check after the dialog fails.
            if (auto* box = params->findChild<QSpinBox*>("speJpegQuality"))
                quality = box->value();
            saveShot(params->grab().toImage(), "properties-advanced-jpeg");
        });
    }));
    EXPECT_EQ(quality, 90);

    // A 16-colour bitmap: 4 bits, one sample (its palette index) a pixel.
    ASSERT_TRUE(waitUntil([&] { return list()->Model()->FindThumbNode(bmp) >= 0; }, 10000));
    clickThumb(list()->Model()->FindThumbNode(bmp));
    ASSERT_TRUE(waitUntil([&] { return main->DisplayedFile() == bmp; }, 10000)) << main->DisplayedFile().toStdString();
    settled();
    ASSERT_TRUE(openProperties([&](TPropertyDialog* d) {
        EXPECT_EQ(d->findChild<QLabel*>("BPSLabel")->text(), "4");
        EXPECT_EQ(d->findChild<QLabel*>("SPPLabel")->text(), "1");
        // Bits per pixel are bits per sample times samples per pixel: 4 × 1 = 4.
        EXPECT_EQ(d->findChild<QLabel*>("BPPLabel")->text(), "4");
        saveShot(d->grab().toImage(), "properties-4-bit-bitmap");
    }));
}

} // namespace

TEST_F(PropertiesRoad, AFileNamedInLatin1ShowsItsOwnProperties)
{
    const QByteArray jpeg = makeJpeg(quarters(40, 30));
    // The name holds the byte E9 on its own, which is not valid UTF-8, so it is built and created
    // as raw bytes with open(2) instead of through a QString; O_EXCL makes the creation fail if
    // the name is already there.
    const QByteArray raw = QFile::encodeName(pictures) + "/bad\xe9" "byte.jpg";
    const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, jpeg.constData(), size_t(jpeg.size())), jpeg.size());
    ::close(fd);
    start({pictures});
    // The model keeps the file's name byte for byte, and the viewer's displayed path is the
    // model's full path for that entry.
    ASSERT_EQ(list()->Model()->RawPath(0), raw);
    ASSERT_EQ(main->DisplayedFile(), list()->Model()->FullPath(0));

    DialogRecorder boxes;
    ASSERT_TRUE(openProperties([&](TPropertyDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Image Properties - JPEG Bitmap (JPG)");
        EXPECT_EQ(d->findChild<QLineEdit*>("WidthEdit")->text(), "40");
        EXPECT_EQ(d->findChild<QLineEdit*>("HeightEdit")->text(), "30");
        EXPECT_EQ(d->findChild<QLabel*>("lbFileSizebytes")->text(), FormatThousands(jpeg.size()));
    }));
    // No message box came up, so the dialog read the file under its own name without a fault.
    EXPECT_EQ(boxes.count(), 0) << boxes.texts().join(" | ").toStdString();
}
