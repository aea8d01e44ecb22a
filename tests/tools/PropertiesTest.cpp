// The picture properties dialog: IPTC shown, edited and saved (read back by the exiv2 command),
// every other byte of the JPEG kept; damaged IPTC blocks shown as far as they parse and never
// written over.
#include "platform/imaging/Iptc.h"
#include "platform/imaging/Picture.h"
#include "tests/support/DialogRecorder.h"
#include "tests/support/PictureFixtures.h"
#include "tools/Properties.h"
#include "tools/PropertiesHost.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

using namespace testsupport;

namespace {

// Host with no owner widget that serves one file path and records each path reported as saved.
class FakePropertiesHost final : public IPropertiesHost {
public:
    QWidget* Owner() override { return nullptr; }
    QString DisplayedFile() const override { return path; }
    void PictureSaved(const QString& Path) override { saved << Path; }
    QString path;
    QStringList saved;
};

// Builds a JPEG marker segment: 0xFF, the marker, then a big-endian length that counts its own two
// bytes plus the payload. A 3-byte payload gives a length of 5, written as 00 05.
QByteArray segment(uchar marker, const QByteArray& payload)
{
    QByteArray s;
    const int length = int(payload.size()) + 2;
    s.append(char(0xFF)).append(char(marker)).append(char(length >> 8)).append(char(length & 0xFF));
    return s.append(payload);
}

// Lays out each block as 0x1C, the record, the dataset and a two-byte big-endian length followed
// by the bytes. Only the short length form is written, so each block must stay under 65536 bytes.
QByteArray iim(const std::vector<plat::IptcBlock>& blocks)
{
    QByteArray out;
    for (const plat::IptcBlock& b : blocks) {
        out.append(char(0x1C)).append(char(b.record)).append(char(b.dataset));
        out.append(char(b.bytes.size() >> 8)).append(char(b.bytes.size() & 0xFF)).append(b.bytes);
    }
    return out;
}

// A "Photoshop 3.0" APP13 segment holding one IPTC resource of these bytes.
QByteArray app13(const QByteArray& iimBytes)
{
    // Length 14 keeps the terminating NUL after the 13 characters.
    QByteArray ps("Photoshop 3.0", 14);
    // Resource type, resource id 0x0404, then an empty name padded to two bytes.
    ps.append("8BIM").append(char(0x04)).append(char(0x04)).append(char(0)).append(char(0));
    const qsizetype n = iimBytes.size();
    // Four-byte big-endian size of the unpadded data.
    ps.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    ps.append(iimBytes);
    // The data is padded to an even length, while the size above keeps the real count.
    if (n & 1)
        ps.append(char(0));
    return segment(0xED, ps);
}

// The JPEG without its APP13 segments: what must come through a save unchanged.
QByteArray withoutApp13(const QByteArray& jpeg)
{
    std::vector<plat::JpegSegment> segments;
    EXPECT_TRUE(plat::walkJpegSegments(jpeg, segments));
    QByteArray out = jpeg;
    // Removes from the last segment backwards so that the offsets of earlier segments stay valid.
    for (auto it = segments.rbegin(); it != segments.rend(); ++it)
        if (it->marker == 0xED)
            out.remove(it->offset, it->size);
    return out;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // An unreadable file reads as empty, so later comparisons fail rather than stop the test.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Record 2 as the exiv2 command reads it: dataset -> values in stored order, dates and times in
// the stored IIM form.
std::multimap<int, QString> exiv2Record2(const QString& path)
{
    QProcess p;
    p.start("exiv2", {"-PIxkyv", path});
    EXPECT_TRUE(p.waitForFinished(20000));
    std::multimap<int, QString> out;
    // Matches only record 2 lines: a four-digit hex tag, the key, the type and the rest as the
    // value. Tag "0069" becomes 105.
    static const QRegularExpression line(R"(^0x([0-9a-f]{4})\s+Iptc\.Application2\.\S+\s+(\S+)\s+(.*)$)");
    for (const QString& l : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
        const QRegularExpressionMatch m = line.match(l);
        if (!m.hasMatch())
            continue;
        QString value = m.captured(3);
        // Dates and times are printed with separators, so these are stripped: "2024-01-05" becomes
        // "20240105" and "12:34:56+01:00" becomes "123456+0100", matching the values the test
        // types.
        if (m.captured(2) == "Date")
            value.remove('-');
        else if (m.captured(2) == "Time")
            value.remove(':');
        out.emplace(m.captured(1).toInt(nullptr, 16), value);
    }
    return out;
}

// The shown text for the three field kinds the dialog uses; any other widget gives an empty
// string.
QString fieldText(QWidget* w)
{
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    if (auto* m = qobject_cast<QPlainTextEdit*>(w))
        return m->toPlainText();
    if (auto* c = qobject_cast<QComboBox*>(w))
        return c->currentText();
    return {};
}

// Keys as a keyboard gives them, accented letters too.
void typeOn(QWidget* w, const QString& text)
{
    for (QChar ch : text) {
        // A newline becomes Return, which lets a test type multi-line memo text.
        if (ch == u'\n') {
            QTest::keyClick(w, Qt::Key_Return);
            continue;
        }
        QKeyEvent press(QEvent::KeyPress, ch.unicode() < 0x80 ? QChar(ch).toUpper().unicode() : 0, Qt::NoModifier, QString(ch));
        QKeyEvent release(QEvent::KeyRelease, ch.unicode() < 0x80 ? QChar(ch).toUpper().unicode() : 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(w, &press);
        QApplication::sendEvent(w, &release);
    }
}

// As a user gives it: the old text selected and typed over (an empty text deletes it).
void type(QWidget* w, const QString& text)
{
    // A combo box is set by its entry's index (-1 if the text is not listed). activated is emitted
    // by hand because setCurrentIndex emits only currentIndexChanged, and the dialog may listen
    // for the user's choice alone.
    if (auto* c = qobject_cast<QComboBox*>(w)) {
        const int i = c->findText(text);
        c->setCurrentIndex(i);
        emit c->activated(i);
        return;
    }
    // Ctrl+A then Delete empties the field, so typing an empty text leaves it empty.
    w->setFocus();
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(w, Qt::Key_Delete);
    typeOn(w, text);
}

QByteArray baseJpeg(const QList<QByteArray>& extraSegments = {})
{
    QByteArray jpeg = makeJpeg(makeTestImage(48, 32));
    // After SOI and the JFIF segment, in the order given.
    const int at = 2 + 2 + ((uchar(jpeg[4]) << 8) | uchar(jpeg[5]));
    QByteArray extra;
    for (const QByteArray& s : extraSegments)
        extra.append(s);
    return jpeg.insert(at, extra);
}

// Removes a notice that depends on the environment, so the recorded message texts compare the same
// everywhere.
QStringList withoutCountryNotice(QStringList texts)
{
    texts.removeAll("Country codes.txt file missing");
    return texts;
}

} // namespace

TEST(PropertyDialog, IptcIsShownEditedAndSavedIntoTheJpegAloneAsExiv2ReadsIt)
{
    struct Case {
        const char* name;
        QByteArray jpeg;
        QStringList exiv2Commands = {};            // run on the file before the dialog opens
        std::map<int, QString> shown = {};         // field texts when the dialog opens
        std::vector<std::pair<int, QString>> edits = {};
        std::multimap<int, QString> saved = {};    // record 2 after the save, as exiv2 reads it
        std::vector<plat::IptcBlock> savedBlocks = {};   // when set: every dataset as stored
        QString memo1 = {};
    };
    // 300 bytes, longer than the headline's typing limit checked below.
    const QString h300(300, 'h');
    std::vector<std::pair<int, QString>> everyField;
    std::multimap<int, QString> everySaved;
    // One value per field: 75 gets "Evening", which exiv2 then reads as "b"; the dates get a date
    // and the times a time in stored form. The rest get "v" plus the dataset, cut to the field's
    // length, so dataset 105 with length 2 would give "v1".
    for (const TIptcField& f : TPropertyDialog::IptcFields()) {
        QString v;
        if (f.Dataset == 75)
            v = "Evening";
        else if (f.Dataset == 30 || f.Dataset == 47 || f.Dataset == 55)
            v = "20240105";
        else if (f.Dataset == 35 || f.Dataset == 60)
            v = "123456+0100";
        else
            v = QString("v%1").arg(f.Dataset).left(f.Length);
        everyField.emplace_back(f.Dataset, v);
        everySaved.emplace(f.Dataset, f.Dataset == 75 ? "b" : v);
    }
    // Row notes: only the first keyword is shown, yet both are kept; an emptied field keeps its
    // old value; an object cycle stored as "a" shows "Morning" and "Both" saves "c"; the memo's
    // line feed is written as CR LF; and each COM segment fills one memo line, cut at its NUL.
    const std::vector<Case> cases = {
        {.name = "two keywords: the first shown, both kept",
         .jpeg = baseJpeg(),
         .exiv2Commands = {"add Iptc.Application2.Keywords String one", "add Iptc.Application2.Keywords String two"},
         .shown = {{25, "one"}},
         .edits = {{105, "Head"}},
         .saved = {{25, "one"}, {25, "two"}, {105, "Head"}}},
        {.name = "1:90 beside an empty City",
         .jpeg = baseJpeg({app13(iim({{1, 90, "\x1b%G"}, {2, 120, "Grüße"}}))}),
         .shown = {{90, ""}, {120, "Grüße"}},
         .edits = {{90, "Köln"}},
         .savedBlocks = {{1, 90, "\x1b%G"}, {2, 120, "Grüße"}, {2, 90, "Köln"}}},
        {.name = "every field written", .jpeg = baseJpeg(), .edits = everyField, .saved = everySaved},
        {.name = "Latin-1 without 1:90 edited with an accent",
         .jpeg = baseJpeg({app13(iim({{2, 5, "name"}, {2, 120, "caf\xe9"}}))}),
         .shown = {{5, "name"}, {120, "café"}},
         .edits = {{105, "é"}},
         .savedBlocks = {{1, 90, "\x1b%G"}, {2, 5, "name"}, {2, 120, "café"}, {2, 105, "é"}}},
        {.name = "an emptied field keeps its value",
         .jpeg = baseJpeg(),
         .exiv2Commands = {"set Iptc.Application2.Headline String Old", "set Iptc.Application2.Credit String C"},
         .shown = {{105, "Old"}, {110, "C"}},
         .edits = {{105, ""}, {110, "New"}},
         .saved = {{105, "Old"}, {110, "New"}}},
        {.name = "the cycle alone",
         .jpeg = baseJpeg(),
         .exiv2Commands = {"set Iptc.Application2.ObjectCycle String a"},
         .shown = {{75, "Morning"}},
         .edits = {{75, "Both"}},
         .saved = {{75, "c"}}},
        {.name = "a 300-byte headline is shown and written back whole",
         .jpeg = baseJpeg({app13(iim({{2, 105, h300.toLatin1()}}))}),
         .shown = {{105, h300}},
         .edits = {{120, "line one\nline two"}},
         .savedBlocks = {{2, 105, h300.toLatin1()}, {2, 120, "line one\r\nline two"}}},
        {.name = "three COM segments in the comments",
         .jpeg = baseJpeg({segment(0xFE, "one"), segment(0xFE, QByteArray("two\0hidden", 10)), segment(0xFE, "three")}),
         .edits = {{120, "c"}},
         .saved = {{120, "c"}},
         .memo1 = "one\ntwo\nthree"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        FakePropertiesHost host;
        host.path = dir.path() + "/picture.jpg";
        writeFile(host.path, c.jpeg);
        for (const QString& command : c.exiv2Commands)
            ASSERT_EQ(QProcess::execute("exiv2", {"-M", command, "mo", host.path}), 0);
        // Taken after the exiv2 edits, so the comparison below checks only the dialog's save.
        const QByteArray before = readFile(host.path);

        // The recorders collect message texts and save dialogs, answering them with Yes and OK.
        DialogRecorder boxes({plat::ModalResult::Yes});
        SaveDialogRecorder saves({"OK"});
        TPropertyDialog dialog(nullptr, &host);
        dialog.show();
        EXPECT_EQ(dialog.windowTitle(), "Image Properties - JPEG Bitmap (JPG)");
        for (const auto& [dataset, text] : c.shown)
            EXPECT_EQ(fieldText(dialog.Field(dataset)), text) << dataset;
        if (!c.memo1.isEmpty())
            EXPECT_EQ(dialog.findChild<QPlainTextEdit*>("Memo1")->toPlainText(), c.memo1);
        for (const auto& [dataset, text] : c.edits)
            type(dialog.Field(dataset), text);
        // Typing past a field's length is refused, a longer value read stays whole.
        if (c.shown.count(105) && c.shown.at(105) == h300) {
            auto* headline = static_cast<QLineEdit*>(dialog.Field(105));
            headline->end(false);
            typeOn(headline, "x");
            EXPECT_EQ(headline->text(), h300);
        }
        EXPECT_TRUE(dialog.Changed());
        // The save path: the change question, then the save dialog, then the write.
        dialog.Button2Click();

        EXPECT_EQ(withoutCountryNotice(boxes.texts()),
                  QStringList{"You have changed the IPTC information. Do you wish to save it?"});
        ASSERT_EQ(saves.count(), 1);
        EXPECT_EQ(saves.last().fileName, host.path);
        EXPECT_EQ(saves.last().filters, QStringList{"JPEG Bitmap (JPG) (*.jpg)"});
        const QByteArray after = readFile(host.path);
        // Outside the APP13 segments, the file must be byte for byte the same as before the save.
        EXPECT_EQ(withoutApp13(after), withoutApp13(before));
        if (!c.saved.empty())
            EXPECT_EQ(exiv2Record2(host.path), c.saved);
        // Byte-level rows check every stored dataset in order and check that exiv2 still reads the
        // file.
        if (!c.savedBlocks.empty()) {
            const plat::JpegIptc read = plat::readJpegIptc(after);
            EXPECT_FALSE(read.damaged) << read.error.toStdString();
            EXPECT_EQ(read.blocks, c.savedBlocks);
            EXPECT_FALSE(exiv2Record2(host.path).empty());
        }
        EXPECT_EQ(host.saved, QStringList{host.path});
    }
}

TEST(PropertyDialog, DamagedIptcShowsWhatParsesAndIsNeverWrittenOver)
{
    // Builds a datum that claims an extended length with count length bytes, followed by only what
    // is appended here, so parsing it must fail.
    auto extended = [](int count) {
        QByteArray b("\x1c\x02\x78", 3);
        b.append(char(0x80)).append(char(count)).append("\x00\x00", 2).append("x");
        return b;
    };
    QList<QByteArray> thousandComments;
    // A thousand COM segments, each holding its own number.
    for (int i = 0; i < 1000; ++i)
        thousandComments << segment(0xFE, QByteArray::number(i));
    struct Case {
        const char* name;
        QByteArray jpeg;
        QString caption;   // the caption field as shown
        bool savable;
    };
    // Rows marked not savable must refuse the save and keep the file, even where some blocks
    // parsed; a repeated caption shows the first. The cut-short block is 20 bytes: the 14-byte
    // header, the resource type and the id, so neither name nor size follows.
    const std::vector<Case> cases = {
        {"a datum past its block", baseJpeg({app13(iim({{2, 120, "ok"}}) + QByteArray("\x1c\x02\x69\x01\x00zz", 7))}),
         "ok", false},
        {"a damaged extended length", baseJpeg({app13(extended(9))}), "", false},
        {"a repeated non-repeatable dataset", baseJpeg({app13(iim({{2, 120, "first"}, {2, 120, "second"}}))}), "first",
         false},
        {"invalid UTF-8 is shown as Latin-1", baseJpeg({app13(iim({{2, 120, "\xff\xfe"}}))}), "ÿþ", true},
        {"a resource block cut short", baseJpeg({segment(0xED, QByteArray("Photoshop 3.0\0008BIM\x04\x04", 20))}), "",
         false},
        {"a thousand COM segments", baseJpeg(thousandComments), "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        FakePropertiesHost host;
        host.path = dir.path() + "/picture.jpg";
        writeFile(host.path, c.jpeg);
        DialogRecorder boxes({plat::ModalResult::Yes});
        SaveDialogRecorder saves({"OK"});
        TPropertyDialog dialog(nullptr, &host);
        dialog.show();
        EXPECT_EQ(fieldText(dialog.Field(120)), c.caption);
        // The headline is edited in every row, so each dialog has a change to save.
        type(dialog.Field(105), "edited");
        dialog.Button2Click();
        const QStringList texts = withoutCountryNotice(boxes.texts());
        if (c.savable) {
            // Savable rows show only the change question, and the new headline is stored as the
            // last block.
            EXPECT_EQ(texts.size(), 1);
            EXPECT_EQ(plat::readJpegIptc(readFile(host.path)).blocks.back(), (plat::IptcBlock{2, 105, "edited"}));
        } else {
            // The second message follows the change question. No save dialog appears, and the file
            // must match the input exactly.
            EXPECT_EQ(texts.value(1), "Unable to save image");
            EXPECT_EQ(saves.count(), 0);
            EXPECT_EQ(readFile(host.path), c.jpeg);
        }
    }
}

TEST(PropertyDialog, NoAndCancelWriteNothingAndAnUnreadableFileShowsTheUnknownType)
{
    QTemporaryDir dir;
    FakePropertiesHost host;
    host.path = dir.path() + "/picture.jpg";
    const QByteArray jpeg = baseJpeg();
    writeFile(host.path, jpeg);
    // The first pass answers No to the save question; the second cancels, which asks nothing at
    // all.
    for (bool cancel : {false, true}) {
        DialogRecorder boxes({plat::ModalResult::No});
        SaveDialogRecorder saves({"OK"});
        TPropertyDialog dialog(nullptr, &host);
        dialog.show();
        type(dialog.Field(120), "never saved");
        if (cancel)
            dialog.Button1Click();
        else
            dialog.Button2Click();
        EXPECT_EQ(withoutCountryNotice(boxes.texts()).size(), cancel ? 0 : 1);
        EXPECT_EQ(saves.count(), 0);
        EXPECT_EQ(readFile(host.path), jpeg);
    }

    // The same path now holds no picture, so the dialog must open empty, with the unknown type and
    // no extra message.
    writeFile(host.path, "not a picture at all");
    DialogRecorder boxes;
    TPropertyDialog dialog(nullptr, &host);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Image Properties - Unknown");
    EXPECT_EQ(dialog.findChild<QLineEdit*>("WidthEdit")->text(), "");
    EXPECT_EQ(fieldText(dialog.Field(120)), "");
    EXPECT_TRUE(withoutCountryNotice(boxes.texts()).isEmpty());
}

TEST(PropertyDialog, AnotherFormatIsOfferedAsJpegBesideItAndWrittenWithItsIptc)
{
    QTemporaryDir dir;
    FakePropertiesHost host;
    // A PNG path: the save dialog must offer the same name with .jpg, and the PNG itself stays
    // untouched.
    host.path = dir.path() + "/picture.png";
    const QByteArray png = makePng(makeTestImage(24, 16));
    writeFile(host.path, png);
    DialogRecorder boxes({plat::ModalResult::Yes});
    SaveDialogRecorder saves({"OK"});
    TPropertyDialog dialog(nullptr, &host);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Image Properties - Portable Network Graphics (PNG)");
    type(dialog.Field(105), "From a PNG");
    dialog.Button2Click();
    ASSERT_EQ(saves.count(), 1);
    const QString jpeg = dir.path() + "/picture.jpg";
    EXPECT_EQ(saves.last().fileName, jpeg);
    EXPECT_EQ(readFile(host.path), png);
    const plat::PictureHeader header = plat::readPictureHeaderData(readFile(jpeg));
    // The new JPEG keeps the picture's 24-pixel width and carries only the edited headline.
    EXPECT_EQ(header.info.format, plat::PictureFormat::Jpeg);
    EXPECT_EQ(header.info.width, 24);
    EXPECT_EQ(exiv2Record2(jpeg), (std::multimap<int, QString>{{105, "From a PNG"}}));
}

// A field left as it was filled writes its dataset back byte for byte, also bytes that are no
// valid text in the file's character set; only the fields the user changed are written.
TEST(PropertyDialog, UntouchedFieldsKeepTheirBytesAndOnlyChangedOnesAreWritten)
{
    const QByteArray utf8Set("\x1b%G", 3);
    const QByteArray undecodable("Par\xff\xfeis", 7);
    // Equal to what the field showed, so the dialog must treat the field as untouched and keep its
    // stored bytes.
    const QString shownUndecodable = QString::fromUtf8(undecodable);   // two U+FFFD
    using Blocks = std::vector<plat::IptcBlock>;
    const struct {
        const char* what;
        Blocks stored;
        QHash<int, QString> values;   // what the fields give back: the caption (120) typed
        Blocks expected;
    } cases[] = {
        {"invalid UTF-8 under 1:90", {{1, 90, utf8Set}, {2, 90, undecodable}, {2, 120, "old"}},
         {{90, shownUndecodable}, {120, "new"}}, {{1, 90, utf8Set}, {2, 90, undecodable}, {2, 120, "new"}}},
        {"Latin-1 without 1:90, an ASCII caption", {{2, 90, "Z\xfcrich"}},
         {{90, QString::fromLatin1("Z\xfcrich")}, {120, "new"}}, {{2, 90, "Z\xfcrich"}, {2, 120, "new"}}},
        {"Latin-1 without 1:90, a caption that needs UTF-8", {{2, 90, "Z\xfcrich"}},
         {{90, QString::fromLatin1("Z\xfcrich")}, {120, QString::fromUtf8("Caf\xc3\xa9")}},
         {{1, 90, utf8Set}, {2, 90, "Z\xc3\xbcrich"}, {2, 120, "Caf\xc3\xa9"}}},
        {"a memo with bare line feeds, an object cycle in capitals", {{2, 40, "one\ntwo"}, {2, 75, "A"}},
         {{40, "one\r\ntwo"}, {75, "a"}, {120, "new"}}, {{2, 40, "one\ntwo"}, {2, 75, "A"}, {2, 120, "new"}}},
        {"an edited field among undecodable bytes", {{1, 90, utf8Set}, {2, 90, undecodable}},
         {{90, "Paris"}}, {{1, 90, utf8Set}, {2, 90, "Paris"}}},
    };
    for (const auto& c : cases) {
        // Works without a dialog: it maps the stored blocks and the field values to the blocks to
        // write.
        const Blocks out = TPropertyDialog::ApplyIptcFields(c.stored, c.values);
        ASSERT_EQ(out.size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].record, c.expected[i].record) << c.what << " #" << i;
            EXPECT_EQ(out[i].dataset, c.expected[i].dataset) << c.what << " #" << i;
            // Compared as hex so that a failure prints the differing bytes.
            EXPECT_EQ(out[i].bytes.toHex(' '), c.expected[i].bytes.toHex(' ')) << c.what << " #" << i;
        }
    }
}
