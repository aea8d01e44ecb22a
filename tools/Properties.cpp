/*
 * Builds and runs an image properties dialog with a page of file facts, a GIF page and editable
 * IPTC fields on three sub-pages. Each time the dialog is shown, FormActivate reads the host's
 * displayed file, fills the read-only labels and loads the first record 2 IPTC entry of each
 * dataset into the widget that FFields keys by that dataset. For a JPEG, only the bytes up to its
 * first scan are read. On OK after an edit, SavePicture merges FieldValues into the file's IPTC
 * blocks through ApplyIptcFields and writes a JPEG: for a JPEG source, a rewritten head followed
 * by the rest of the file; for any other source, a newly encoded picture. IptcFields is the single
 * table that ties dataset numbers, widget names, captions and byte limits together for creating,
 * filling, reading and applying the fields.
 */
#include "tools/Properties.h"

#include "core/PictureService.h"
#include "core/VuxIvUtils.h"
#include "mainwindow/FileTexts.h"
#include "mainwindow/PictureParamsDlg.h"
#include "mainwindow/SaveImageDlg.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/FileError.h"
#include "platform/fs/FileName.h"
#include "platform/imaging/PictureFile.h"
#include "platform/imaging/StatedSaveOptions.h"
#include "tools/PropertiesHost.h"
#include "tools/T_NavigatorComboBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QStringDecoder>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kTitle = QStringLiteral("Image Properties");
// The bytes that utf8Declared looks for in the record 1, dataset 90 entry and that ApplyIptcFields
// writes there once any text is stored as UTF-8.
const QByteArray kUtf8Declared = QByteArrayLiteral("\x1b%G");
// Combo items and, at the same index, the codes stored for them: index 1 is written as "b", and a
// stored "b" or "B" selects index 1.
const char* const kCycles[] = {"Morning", "Evening", "Both"};
const char* const kCycleCodes[] = {"a", "b", "c"};
// Upper bound for the growing read in jpegUpToScan: if reaching the first scan would need more
// than 2^30 bytes, the head is empty and the file is treated as no JPEG.
constexpr qint64 kMaxFileBytes = qint64(1) << 30;

// Only the first record 1, dataset 90 entry decides; if it lacks the marker, later entries are not
// looked at, and no such entry means not declared.
bool utf8Declared(const std::vector<plat::IptcBlock>& blocks)
{
    for (const plat::IptcBlock& b : blocks)
        if (b.record == 1 && b.dataset == 90)
            return b.bytes.contains(kUtf8Declared);
    return false;
}

// Decides whether a changed value forces UTF-8: any code unit above 0x7F, such as 'é' (0xE9),
// does.
bool isAscii(const QString& s)
{
    for (QChar c : s)
        if (c.unicode() > 0x7F)
            return false;
    return true;
}

// Limits the re-encoding in ApplyIptcFields to the datasets the dialog edits; other record 2
// entries keep their bytes.
bool isFieldDataset(int dataset)
{
    for (const TIptcField& f : TPropertyDialog::IptcFields())
        if (f.Dataset == dataset)
            return true;
    return false;
}

// A JPEG comment as text: valid UTF-8 is kept, and anything else is read as Latin-1, so every byte
// still shows as one character.
QString markerText(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

// A JPEG file's bytes from its start through the header of its first scan; empty when the file
// is no JPEG or cannot be read.
QByteArray jpegUpToScan(const QString& path)
{
    plat::RegularFile file(path);
    if (!file.isOpen())
        return {};
    QByteArray head;
    // Reads 64 KiB, then 256 KiB, 1 MiB and so on from the start, walking the segments afresh each
    // pass, until the first scan's header is inside the buffer or the whole file has been read.
    for (int64_t want = 64 * 1024;; want *= 4) {
        // Never more than the file holds; once want passes the file's size, this pass reads the
        // file whole and the test below ends the loop.
        const int64_t count = std::min(want, file.size());
        if (count > kMaxFileBytes)
            return {};
        head.resize(qsizetype(count));
        // A short read gives up instead of walking a partly filled buffer.
        if (file.readAt(0, head.data(), count) != count)
            return {};
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(head.constData());
        // The format is judged from the first 64 bytes only; any other format ends the search with
        // an empty head.
        if (plat::detectPictureFormat({bytes, size_t(std::min<qsizetype>(head.size(), 64))}) != plat::PictureFormat::Jpeg)
            return {};
        std::vector<plat::JpegSegment> segments;
        const bool scan = plat::walkJpegSegments(head, segments);
        // Where the bytes after the last walked segment start, or just past the 2-byte start
        // marker when none was walked; a last segment at offset 1000 with size 300 gives 1300.
        const qsizetype scanAt = segments.empty() ? 2 : segments.back().offset + segments.back().size;
        // The scan's own header (at most 2 + 2 + 1 + 4 x 2 + 3 bytes) must be there too.
        if ((scan && head.size() - scanAt >= 32) || count == file.size())
            return head;
    }
}

// Writes Head and then Source's bytes from offset From to its end to Target, through a temporary
// file renamed over it (so Target may be Source itself). Throws FileError.
void saveWithTail(const QString& target, const QByteArray& head, const QString& source, qint64 from)
{
    // O_NONBLOCK keeps the open from waiting when Source is a named pipe, and the fstat check
    // below then refuses anything that is not a regular file.
    const int in = ::open(plat::encodeFileName(source).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (in < 0)
        throw plat::FileError::fromErrno("Cannot open file", source, errno);
    // Closes the descriptor on every exit, including the throws below.
    const auto closeIn = qScopeGuard([in] { ::close(in); });
    struct stat st {};
    // Each case here, a failed fstat included, is reported with EINVAL.
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < from)
        throw plat::FileError::fromErrno("Cannot read file", source, EINVAL);
    // Target is replaced only at commit, after the whole tail has been read, which is what lets
    // Target be Source.
    plat::AtomicFile out(target);
    out.write(head);
    off_t at = off_t(from);
    while (at < st.st_size) {
        // copy_file_range moves at forward itself, so the loop resumes where the kernel stopped;
        // the null output offset writes at out's own position, after Head.
        const ssize_t n = ::copy_file_range(in, &at, out.fd(), nullptr, size_t(st.st_size - at), 0);
        if (n > 0)
            continue;
        // Zero bytes before the recorded size means the file got shorter meanwhile; it is reported
        // as EIO instead of looping for ever.
        if (n == 0)
            throw plat::FileError::fromErrno("Cannot read file", source, EIO);
        // Only these errors mean the kernel cannot copy between these descriptors; any other one
        // ends the save.
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
            throw plat::FileError::fromErrno("Cannot copy file", source, errno);
        // No kernel copy between these file systems: through a buffer.
        QByteArray buffer(1 << 20, Qt::Uninitialized);
        // The buffered copy finishes the whole rest, so the outer loop ends right after it.
        while (at < st.st_size) {
            // Reads at the explicit offset, at most 1 MiB (1 << 20) or whatever is left.
            const ssize_t got = ::pread(in, buffer.data(), size_t(std::min<qint64>(buffer.size(), st.st_size - at)), at);
            if (got <= 0)
                throw plat::FileError::fromErrno("Cannot read file", source, got < 0 ? errno : EIO);
            out.write(QByteArrayView(buffer.constData(), got));
            at += got;
        }
    }
    // The new file takes Target's place only here, once head and tail are both written.
    out.commit();
}

QGroupBox* group(const QString& title, QWidget* parent)
{
    auto* box = new QGroupBox(title, parent);
    return box;
}

// A read-only line edit carrying an object name for lookups.
QLineEdit* readOnlyEdit(const char* name, QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setReadOnly(true);
    return e;
}

// Its text can be selected and copied but not edited.
QLabel* valueLabel(const char* name, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

} // namespace

// Each entry holds the record 2 dataset, its widget's object name, the caption, the byte limit for
// LimitTyping (0 for the cycle combo, which gets none) and whether the field is a multi-line memo.
// Every dataset appears once, so the datasets can key FFields.
const std::vector<TIptcField>& TPropertyDialog::IptcFields()
{
    static const std::vector<TIptcField> fields = {
        {5, "edtObjName", "Object Name:", 64, false},
        {7, "edtStatus", "Edit Status:", 7, false},
        {10, "edtUrgency", "Urgency: ", 1, false},
        {15, "edtCategory", "Category:", 3, false},
        {20, "edtSupplemental", "Supplemental:", 32, false},
        {22, "edtFixture", "Fixture Identifier:", 32, false},
        {25, "edtKeywords", "Keywords:", 64, false},
        {30, "edtRelDate", "Release Date:", 8, false},
        {35, "edtRelTime", "Release Time:", 11, false},
        {40, "memoInstructions", "Special Instructions: ", 256, true},
        {45, "edtRefService", "Service:", 10, false},
        {47, "edtRefDate", "Date:", 8, false},
        {50, "edtRefNumber", "Number: ", 8, false},
        {55, "edtDateCreated", "Date Created:", 8, false},
        {60, "edtTimeCreated", "Time Created:", 11, false},
        {65, "edtOriginating", "Originating Program: ", 32, false},
        {70, "edtVersion", "Program Version:", 10, false},
        {75, "cbObjCycle", "Object Cycle:", 0, false},
        {80, "edtByline", "Byline:", 32, false},
        {85, "edtBylineTitle", "Byline Title:", 32, false},
        {90, "edtCity", "City:", 32, false},
        {95, "edtState", "Province/State:", 32, false},
        {100, "edtCountryCode", "Country Code: ", 3, false},
        {101, "edtCountry", "Country:", 64, false},
        {103, "edtRefOriginal", "Original:", 32, false},
        {105, "edtHeadline", "Headline:", 32, false},
        {110, "edtCredit", "Credit:", 32, false},
        {115, "edtSource", "Source:", 32, false},
        {116, "edtCopyright", "Copyright:", 128, false},
        {120, "memoCaption", " Caption: ", 2000, true},
        {122, "edtEditor", "Writer/Editor:", 32, false},
        {130, "edtImageType", "ImageType:", 2, false},
    };
    return fields;
}

// With the declaration, the bytes are read as UTF-8 whatever they hold; without it, UTF-8 is tried
// and Latin-1 is used on any error. Bytes C3 A9 read as one 'é', while a lone E9 fails as UTF-8
// and reads as 'é' by Latin-1.
QString TPropertyDialog::IptcText(const QByteArray& Bytes, bool Utf8Declared)
{
    if (Utf8Declared)
        return QString::fromUtf8(Bytes);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(Bytes);
    return utf8.hasError() ? QString::fromLatin1(Bytes) : text;
}

// Returns Blocks with each changed value written into the first record 2 entry of its dataset, or
// appended when there is none; later duplicate entries stay as they are.
std::vector<plat::IptcBlock> TPropertyDialog::ApplyIptcFields(std::vector<plat::IptcBlock> Blocks,
                                                             const QHash<int, QString>& Values)
{
    bool utf8 = utf8Declared(Blocks);
    // The fields the user changed: a value that is what the dialog showed of the file's first entry
    // leaves that entry's bytes as they stand, also bytes that are no valid text.
    std::vector<std::pair<int, QString>> changed;
    for (const TIptcField& f : IptcFields()) {
        const QString value = Values.value(f.Dataset);
        if (value.isEmpty())
            continue;   // an emptied field keeps what the file holds
        const auto first = std::find_if(Blocks.begin(), Blocks.end(), [&](const plat::IptcBlock& b) {
            return b.record == 2 && b.dataset == f.Dataset;
        });
        // The comparison goes through FieldText, so a memo's CR LF form and the cycle's case match
        // what FieldValues returns; a stored "B" and the combo's "b" count as unchanged.
        if (first == Blocks.end() || value != FieldText(f, IptcText(first->bytes, utf8)))
            changed.emplace_back(f.Dataset, value);
    }
    // Changing only the city to "Köln" in a file without the declaration makes wantUtf8 true.
    bool wantUtf8 = false;
    for (const auto& [dataset, value] : changed)
        wantUtf8 = wantUtf8 || !isAscii(value);
    if (wantUtf8 && !utf8) {
        // The texts already stored are re-encoded, so that the declaration holds for all of them.
        for (plat::IptcBlock& b : Blocks)
            if (b.record == 2 && isFieldDataset(b.dataset))
                b.bytes = IptcText(b.bytes, false).toUtf8();
        // An existing declaration entry is overwritten; otherwise a new one goes first, before
        // every record 2 entry.
        auto declared = std::find_if(Blocks.begin(), Blocks.end(),
                                     [](const plat::IptcBlock& b) { return b.record == 1 && b.dataset == 90; });
        if (declared != Blocks.end())
            declared->bytes = kUtf8Declared;
        else
            Blocks.insert(Blocks.begin(), plat::IptcBlock{1, 90, kUtf8Declared});
        utf8 = true;
    }
    for (const auto& [dataset, value] : changed) {
        // With no declaration, every changed value is ASCII here, since a non-ASCII one would have
        // turned the declaration on above, so toLatin1 loses nothing.
        const QByteArray bytes = utf8 ? value.toUtf8() : value.toLatin1();
        auto first = std::find_if(Blocks.begin(), Blocks.end(), [&, dataset = dataset](const plat::IptcBlock& b) {
            return b.record == 2 && b.dataset == dataset;
        });
        if (first != Blocks.end())
            first->bytes = bytes;
        else
            Blocks.push_back(plat::IptcBlock{2, dataset, bytes});
    }
    return Blocks;
}

// The stored text in the form the field reads back: the cycle only as "a", "b" or "c" (empty
// otherwise), a memo with every line end as CR LF, and any other field unchanged.
QString TPropertyDialog::FieldText(const TIptcField& Field, const QString& Stored)
{
    if (Field.Dataset == 75) {
        const QString code = Stored.toLower();
        return code == u"a" || code == u"b" || code == u"c" ? code : QString();
    }
    if (!Field.Memo)
        return Stored;
    // A memo shows lines; its text comes back with CR LF line ends.
    QString lines = Stored;
    // Folding CR LF first keeps "x\r\ny" from becoming CR CR LF; "x\ny\r\nz" comes out as
    // "x\r\ny\r\nz".
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(u'\n', QStringLiteral("\r\n"));
    return lines;
}

// Creates every widget. The IPTC widgets are made first and stored in FFields by dataset, then
// moved into group boxes by formGroup and memoGroup. FormCreate runs last, once cbcountrycodes
// exists.
TPropertyDialog::TPropertyDialog(QWidget* parent, IPropertiesHost* Host) : QDialog(parent), FHost(Host)
{
    setObjectName(QStringLiteral("PropertyDialog"));
    setWindowTitle(QStringLiteral("Image properties"));
    auto* root = new QVBoxLayout(this);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    root->addWidget(PageControl1);

    // "File Attributes"
    auto* filePage = new QWidget(PageControl1);
    filePage->setObjectName(QStringLiteral("tsFileAttributes"));
    auto* fileGrid = new QGridLayout(filePage);
    auto* attributes = group(QStringLiteral(" File Attributes: "), filePage);
    // The attribute boxes only report state; the whole group is disabled so they cannot be
    // toggled.
    attributes->setEnabled(false);
    auto* attributeGrid = new QGridLayout(attributes);
    const char* const attributeNames[] = {"Archive", "Compressed", "Directory", "Hidden", "Normal",
                                          "Off Line", "Read Only File", "System", "Temporary"};
    int n = 0;
    for (const char* name : attributeNames) {
        auto* box = new QCheckBox(QLatin1String(name), attributes);
        box->setObjectName(QStringLiteral("cb") + QString(QLatin1String(name)).remove(u' '));
        // Five rows per column: the nine boxes put five in column 0 and four in column 1.
        attributeGrid->addWidget(box, n % 5, n / 5);
        // Keyed by the plain name, the same string FillFileAttributes looks the box up by.
        FAttributes.insert(QLatin1String(name), box);
        ++n;
    }
    fileGrid->addWidget(attributes, 0, 0);
    auto* info = group(QStringLiteral(" Additional File Info: "), filePage);
    auto* infoForm = new QFormLayout(info);
    const char* const infoNames[] = {"File Creation Time", "File Last Access Time", "File Last Write Time",
                                     "File Size (bytes)", "File Size (kilobytes)"};
    for (const char* name : infoNames) {
        auto* value = valueLabel("", info);
        // The object name drops spaces and brackets: "File Size (bytes)" becomes
        // "lbFileSizebytes".
        value->setObjectName(QStringLiteral("lb") + QString(QLatin1String(name)).remove(u' ').remove(u'(').remove(u')'));
        infoForm->addRow(QLatin1String(name), value);
        FFileInfo.insert(QLatin1String(name), value);
    }
    fileGrid->addWidget(info, 0, 1);
    auto* colours = group(QStringLiteral(" Colors: "), filePage);
    auto* coloursForm = new QFormLayout(colours);
    edtScheme = readOnlyEdit("edtScheme", colours);
    BPSLabel = valueLabel("BPSLabel", colours);
    SPPLabel = valueLabel("SPPLabel", colours);
    BPPLabel = valueLabel("BPPLabel", colours);
    coloursForm->addRow(QStringLiteral("Scheme"), edtScheme);
    coloursForm->addRow(QStringLiteral("Bits per sample:"), BPSLabel);
    coloursForm->addRow(QStringLiteral("Samples per pixel:"), SPPLabel);
    coloursForm->addRow(QStringLiteral("Bits per pixel:"), BPPLabel);
    fileGrid->addWidget(colours, 1, 0);
    auto* sizes = group(QStringLiteral(" Size (width x height): "), filePage);
    auto* sizeRow = new QHBoxLayout(sizes);
    WidthEdit = readOnlyEdit("WidthEdit", sizes);
    HeightEdit = readOnlyEdit("HeightEdit", sizes);
    sizeRow->addWidget(WidthEdit);
    sizeRow->addWidget(new QLabel(QStringLiteral("x"), sizes));
    sizeRow->addWidget(HeightEdit);
    auto* resolution = group(QStringLiteral(" Resolution (dpi): "), filePage);
    auto* resolutionRow = new QHBoxLayout(resolution);
    edtResX = readOnlyEdit("edtResX", resolution);
    edtResY = readOnlyEdit("edtResY", resolution);
    resolutionRow->addWidget(edtResX);
    resolutionRow->addWidget(new QLabel(QStringLiteral("x"), resolution));
    resolutionRow->addWidget(edtResY);
    auto* compression = group(QStringLiteral(" Compression: "), filePage);
    auto* compressionRow = new QHBoxLayout(compression);
    edtCompression = readOnlyEdit("edtCompression", compression);
    compressionRow->addWidget(edtCompression);
    auto* sizeColumn = new QVBoxLayout;
    sizeColumn->addWidget(sizes);
    sizeColumn->addWidget(resolution);
    sizeColumn->addWidget(compression);
    fileGrid->addLayout(sizeColumn, 1, 1);
    auto* comments = group(QStringLiteral(" JPEG Comments: "), filePage);
    auto* commentsBox = new QVBoxLayout(comments);
    Memo1 = new QPlainTextEdit(comments);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    commentsBox->addWidget(Memo1);
    fileGrid->addWidget(comments, 2, 0, 1, 2);
    PageControl1->addTab(filePage, QStringLiteral("File Attributes"));

    // "Gif"
    auto* gifPage = new QWidget(PageControl1);
    gifPage->setObjectName(QStringLiteral("tsGif"));
    auto* gifBox = new QVBoxLayout(gifPage);
    auto* gif = group(QStringLiteral(" GIF: "), gifPage);
    auto* gifForm = new QFormLayout(gif);
    lbTransparent = valueLabel("lbTransparent", gif);
    lbInterlaced = valueLabel("lbInterlaced", gif);
    lbRed = valueLabel("lbRed", gif);
    lbGreen = valueLabel("lbGreen", gif);
    lbBlue = valueLabel("lbBlue", gif);
    lbVersion = valueLabel("lbVersion", gif);
    lbCount = valueLabel("lbCount", gif);
    gifForm->addRow(QStringLiteral("Transparent:"), lbTransparent);
    gifForm->addRow(QStringLiteral("Interlaced:"), lbInterlaced);
    auto* rgb = new QHBoxLayout;
    rgb->addWidget(new QLabel(QStringLiteral("R:"), gif));
    rgb->addWidget(lbRed);
    rgb->addWidget(new QLabel(QStringLiteral("G:"), gif));
    rgb->addWidget(lbGreen);
    rgb->addWidget(new QLabel(QStringLiteral("B:"), gif));
    rgb->addWidget(lbBlue);
    rgb->addStretch();
    gifForm->addRow(QStringLiteral("Transparenr color:"), rgb);
    gifForm->addRow(QStringLiteral("Version:"), lbVersion);
    gifForm->addRow(QStringLiteral("Image Count:"), lbCount);
    gifBox->addWidget(gif);
    gifBox->addStretch();
    PageControl1->addTab(gifPage, QStringLiteral("Gif"));

    // "IPTC Info": every field, then laid out in its group.
    for (const TIptcField& f : IptcFields()) {
        QWidget* w;
        if (f.Dataset == 75) {
            // No item is chosen at first, so FieldValues gives an empty cycle until the user picks
            // one.
            cbObjCycle = new QComboBox(this);
            for (const char* cycle : kCycles)
                cbObjCycle->addItem(QLatin1String(cycle));
            cbObjCycle->setCurrentIndex(-1);
            // activated is emitted only for the user's pick, not for setCurrentIndex in
            // FillIPTCFields, so filling does not call SetChanged.
            connect(cbObjCycle, &QComboBox::activated, this, [this] { SetChanged(); });
            w = cbObjCycle;
        } else if (f.Memo) {
            auto* memo = new QPlainTextEdit(this);
            connect(memo, &QPlainTextEdit::textChanged, this, [this] { SetChanged(); });
            LimitTyping(memo, f.Length);
            w = memo;
        } else {
            auto* edit = new QLineEdit(this);
            // textEdited, unlike textChanged, fires only for the user's typing, so setText during
            // filling does not call SetChanged.
            connect(edit, &QLineEdit::textEdited, this, [this] { SetChanged(); });
            LimitTyping(edit, f.Length);
            w = edit;
        }
        w->setObjectName(QLatin1String(f.Name));
        FFields.insert(f.Dataset, w);
    }
    auto caption = [](int dataset) {
        for (const TIptcField& f : IptcFields())
            if (f.Dataset == dataset)
                return QString::fromUtf8(f.Caption);
        return QString();
    };
    // Moves each listed field into a new group box in the order given and returns the box with its
    // form so the caller can add rows; every listed dataset must already be in FFields.
    auto formGroup = [&](QWidget* page, const QString& title, std::initializer_list<int> datasets) {
        auto* box = group(title, page);
        auto* form = new QFormLayout(box);
        for (int d : datasets) {
            QWidget* field = FFields.value(d);
            field->setParent(box);
            // Date and time fields get a hint of the expected form beside the edit.
            if (d == 55 || d == 60) {
                auto* row = new QHBoxLayout;
                row->addWidget(field);
                row->addWidget(new QLabel(d == 55 ? QStringLiteral("CCYYMMDD") : QStringLiteral("HHMMSS±HHMM"), box));
                form->addRow(caption(d), row);
            } else {
                form->addRow(caption(d), field);
            }
        }
        return std::make_pair(box, form);
    };
    auto memoGroup = [&](QWidget* page, int dataset) {
        auto* box = group(caption(dataset), page);
        auto* layout = new QVBoxLayout(box);
        QWidget* memo = FFields.value(dataset);
        memo->setParent(box);
        layout->addWidget(memo);
        return box;
    };

    auto* iptcPages = new QTabWidget(PageControl1);
    iptcPages->setObjectName(QStringLiteral("IptcPages"));
    auto* origin = new QWidget(iptcPages);
    auto* originBox = new QVBoxLayout(origin);
    originBox->addWidget(formGroup(origin, QStringLiteral(" Creation: "), {55, 60, 65, 70, 30, 35}).first);
    auto [location, locationForm] = formGroup(origin, QStringLiteral(" Location: "), {90, 95, 100, 101});
    cbcountrycodes = new TNavigatorComboBox(location);
    cbcountrycodes->setObjectName(QStringLiteral("cbcountrycodes"));
    cbcountrycodes->Set_MatchMethod(TMatchingMethod::matchExactly);
    locationForm->addRow(QString(), cbcountrycodes);
    originBox->addWidget(location);
    originBox->addStretch();
    iptcPages->addTab(origin, QStringLiteral("Origin"));

    auto* credit = new QWidget(iptcPages);
    auto* creditBox = new QVBoxLayout(credit);
    creditBox->addWidget(formGroup(credit, QStringLiteral(" Credit: "), {110, 115, 116, 80, 85, 105, 130, 122}).first);
    creditBox->addWidget(memoGroup(credit, 40));
    creditBox->addWidget(memoGroup(credit, 120));
    iptcPages->addTab(credit, QStringLiteral("Credit"));

    auto* reference = new QWidget(iptcPages);
    auto* referenceBox = new QVBoxLayout(reference);
    referenceBox->addWidget(formGroup(reference, QStringLiteral(" Other: "), {5, 7, 10, 15, 20, 22, 75}).first);
    referenceBox->addWidget(formGroup(reference, QStringLiteral(" Reference: "), {45, 47, 50, 103}).first);
    auto [keywords, keywordsForm] = formGroup(reference, QStringLiteral(" Key Words: "), {25});
    auto* keywordList = new QListWidget(keywords);
    keywordList->setObjectName(QStringLiteral("clbKeywords"));
    keywordList->setMaximumHeight(60);
    keywordsForm->addRow(QString(), keywordList);
    referenceBox->addWidget(keywords);
    iptcPages->addTab(reference, QStringLiteral("Reference"));
    PageControl1->addTab(iptcPages, QStringLiteral("IPTC Info"));

    auto* buttons = new QHBoxLayout;
    auto* advanced = new QPushButton(QStringLiteral("Advanced"), this);
    advanced->setObjectName(QStringLiteral("Button3"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("Button1"));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("Button2"));
    ok->setDefault(true);
    buttons->addWidget(advanced);
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    root->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, [this] { plat::guarded([this] { Button1Click(); }); });
    connect(ok, &QPushButton::clicked, this, [this] { plat::guarded([this] { Button2Click(); }); });
    connect(advanced, &QPushButton::clicked, this, [this] { plat::guarded([this] { Button3Click(); }); });

    // Runs after cbcountrycodes exists, since it fills that list.
    FormCreate();
}

QWidget* TPropertyDialog::Field(int Dataset) const { return FFields.value(Dataset); }

// Undoes any edit that leaves the text over Length bytes in UTF-8 and longer in characters than
// before, restoring the previous text; deletions always pass, even while still over the limit.
// With Length 3 and "abc", typing "d" at the end is undone and the cursor goes back to 3.
void TPropertyDialog::LimitTyping(QLineEdit* Edit, int Length)
{
    // Held on the heap so that the lambdas share it; it is deleted when the edit is destroyed.
    auto* last = new QString;
    connect(Edit, &QObject::destroyed, [last] { delete last; });
    // Tracks every change, fills from the file included, so a text set by FormActivate becomes the
    // base to restore.
    connect(Edit, &QLineEdit::textChanged, Edit, [last](const QString& text) { *last = text; });
    // textEdited comes before textChanged: *last still holds the text before the edit.
    connect(Edit, &QLineEdit::textEdited, Edit, [Edit, Length, last](const QString& text) {
        if (text.toUtf8().size() > Length && text.size() > last->size()) {
            // The cursor moves back by the number of characters the edit added, never below 0.
            const int cursor = Edit->cursorPosition() - int(text.size() - last->size());
            Edit->setText(*last);
            Edit->setCursorPosition(std::max(0, cursor));
        }
    });
}

// The same rule for a memo, checked on textChanged because the memo has no signal that comes
// before the edit; last holds the text after the previous accepted change.
void TPropertyDialog::LimitTyping(QPlainTextEdit* Memo, int Length)
{
    auto* last = new QString;
    connect(Memo, &QObject::destroyed, [last] { delete last; });
    connect(Memo, &QPlainTextEdit::textChanged, Memo, [this, Memo, Length, last] {
        const QString text = Memo->toPlainText();
        // While FFilling is set, text from the file is accepted even over the limit and becomes
        // the new base.
        if (!FFilling && text.toUtf8().size() > Length && text.size() > last->size()) {
            // Blocking signals stops the restore from re-entering this handler or calling
            // SetChanged; last already holds that text.
            const QSignalBlocker block(Memo);
            Memo->setPlainText(*last);
            // The cursor goes to the end, since the position of the refused edit is not known
            // here.
            Memo->moveCursor(QTextCursor::End);
            return;
        }
        *last = text;
    });
}

// Changeable through the returned reference; it starts as the program's own folder, and FormCreate
// reads the country codes file from it.
QString& TPropertyDialog::CountryCodesFolder()
{
    static QString folder = QCoreApplication::applicationDirPath();
    return folder;
}

void TPropertyDialog::FormCreate()
{
    QFile codes(CountryCodesFolder() + QStringLiteral("/country codes.txt"));
    // Without the file, the list stays empty and only a message is shown.
    if (!codes.open(QIODevice::ReadOnly)) {
        plat::showMessage(QStringLiteral("Country codes.txt file missing"));
        return;
    }
    // Lines may end in LF or CR LF; on each line, only the text before the first tab becomes an
    // item, so "AB\tname" gives "AB".
    const QStringList lines = QString::fromUtf8(codes.readAll()).split(u'\n');
    for (QString line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        const qsizetype tab = line.indexOf(u'\t');
        cbcountrycodes->addItem(tab < 0 ? line : line.left(tab));
    }
    cbcountrycodes->setCurrentIndex(-1);
}

void TPropertyDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Fills the dialog once per showing, on the first show event; FFilled stops a repeat while the
    // dialog stays open.
    if (!FFilled) {
        FFilled = true;
        plat::guarded([this] { FormActivate(); });
    }
}

void TPropertyDialog::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    // Reset only when the dialog really closes; a spontaneous hide from the window system keeps
    // the filled values.
    if (!isVisible() && !event->spontaneous())
        FFilled = false;
}

void TPropertyDialog::FormActivate()
{
    // FFilling stays set throughout, and the guard clears it on every return, so LimitTyping
    // accepts file texts over their limits.
    FFilling = true;
    const auto done = qScopeGuard([this] { FFilling = false; });
    // Line edits are cleared, except the country combo's own editor; memos, labels and the cycle
    // combo are not cleared here.
    for (QLineEdit* e : findChildren<QLineEdit*>())
        if (e->parent() != cbcountrycodes)
            e->clear();
    setWindowTitle(kTitle);
    FPath = FHost ? FHost->DisplayedFile() : QString();
    // A JPEG's header and IPTC stand before its first scan: only that much of the file is read.
    const QByteArray jpegHead = jpegUpToScan(FPath);
    // A JPEG's header is parsed from the bytes already read; any other format is read through its
    // path.
    FHeader = jpegHead.isEmpty() ? plat::readPictureHeader(FPath) : plat::readPictureHeaderData(jpegHead);
    // On an unreadable header, only the title changes and the cleared edits stay empty.
    if (!FHeader.ok()) {
        setWindowTitle(kTitle + QStringLiteral(" - ") + plat::pictureDescription(plat::PictureInfo()));
        return;
    }
    setWindowTitle(kTitle + QStringLiteral(" - ") + plat::pictureDescription(FHeader.info));
    const plat::PictureInfo& info = FHeader.info;
    BPSLabel->setText(QString::number(info.bitsPerSample));
    SPPLabel->setText(QString::number(info.channels));
    // 8 bits per sample with 3 channels shows 24 bits per pixel.
    BPPLabel->setText(QString::number(info.bitsPerSample * info.channels));
    WidthEdit->setText(QString::number(info.width));
    HeightEdit->setText(QString::number(info.height));
    // Resolution is shown only when the file states a positive horizontal dpi.
    if (info.dpiX > 0) {
        edtResX->setText(QString::number(info.dpiX));
        edtResY->setText(QString::number(info.dpiY));
    }
    // The GIF labels get defaults first, so a non-GIF file shows none of an earlier GIF's values.
    lbRed->setText(QStringLiteral("0"));
    lbGreen->setText(QStringLiteral("0"));
    lbBlue->setText(QStringLiteral("0"));
    lbTransparent->setText(QStringLiteral("No"));
    lbInterlaced->setText(QStringLiteral("No"));
    lbVersion->setText(QStringLiteral("Unknown"));
    lbCount->setText(QStringLiteral("0"));

    // IPTC is read only from a JPEG's head; any other format shows no IPTC values of its own.
    FIptc = {};
    if (info.format == plat::PictureFormat::Jpeg)
        FIptc = plat::readJpegIptc(jpegHead);
    FillIPTCFields();

    Memo1->clear();
    if (info.format == plat::PictureFormat::Gif) {
        lbVersion->setText(info.gifVersion);
        lbCount->setText(QString::number(info.pageCount));
        if (info.transparentColor) {
            lbTransparent->setText(QStringLiteral("Yes"));
            lbRed->setText(QString::number(qRed(*info.transparentColor)));
            lbGreen->setText(QString::number(qGreen(*info.transparentColor)));
            lbBlue->setText(QString::number(qBlue(*info.transparentColor)));
        }
        if (info.interlaced)
            lbInterlaced->setText(QStringLiteral("Yes"));
    } else if (info.format == plat::PictureFormat::Jpeg) {
        edtScheme->setText(info.colorSpace);
        QStringList lines;
        for (const QByteArray& marker : info.markers)
            lines << markerText(marker);
        Memo1->setPlainText(lines.join(u'\n'));
    } else if (info.format == plat::PictureFormat::Bmp) {
        // BMP compression values 1 and 2 show as RLE, and every other value as no compression.
        edtCompression->setText(info.compression == 1 || info.compression == 2 ? QStringLiteral("RLE")
                                                                               : QStringLiteral("No compression"));
    }
    FillFileAttributes(FPath);
}

// Shows only the first entry of each record 2 dataset, the same entry ApplyIptcFields writes into;
// datasets without a widget are skipped.
void TPropertyDialog::FillIPTCFields()
{
    const bool utf8 = utf8Declared(FIptc.blocks);
    QSet<int> filled;
    for (const plat::IptcBlock& b : FIptc.blocks) {
        if (b.record != 2 || filled.contains(b.dataset))
            continue;
        QWidget* field = FFields.value(b.dataset);
        if (!field)
            continue;
        filled.insert(b.dataset);
        const QString text = IptcText(b.bytes, utf8);
        if (b.dataset == 75) {
            const QString code = text.toUpper();
            if (code == u"A" || code == u"B" || code == u"C")
                cbObjCycle->setCurrentIndex(code.at(0).unicode() - u'A');
        } else if (auto* memo = qobject_cast<QPlainTextEdit*>(field)) {
            QString lines = text;
            // The memo shows plain line feeds; FieldValues turns them back into CR LF.
            lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            memo->setPlainText(lines);
        } else if (auto* edit = qobject_cast<QLineEdit*>(field)) {
            edit->setText(text);
        }
    }
}

// Ticks Directory, Hidden, Read Only File and Normal from a statx of Path; the other five boxes
// are not set here. A failed statx leaves every box and time as it was.
void TPropertyDialog::FillFileAttributes(const QString& Path)
{
    struct statx sx {};
    // STATX_BTIME is asked for, but the file system may not supply it; stx_mask tells below.
    if (::statx(AT_FDCWD, plat::encodeFileName(Path).constData(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return;
    const bool directory = S_ISDIR(sx.stx_mode);
    // Hidden means a name that starts with a dot.
    const bool hidden = QFileInfo(Path).fileName().startsWith(u'.');
    // Read only when no write bit is set at all: mode 0444 is read only, 0644 is not.
    const bool readOnly = (sx.stx_mode & 0222) == 0;
    FAttributes.value(QStringLiteral("Directory"))->setChecked(directory);
    FAttributes.value(QStringLiteral("Hidden"))->setChecked(hidden);
    FAttributes.value(QStringLiteral("Read Only File"))->setChecked(readOnly);
    FAttributes.value(QStringLiteral("Normal"))->setChecked(!directory && !hidden && !readOnly);
    auto time = [](const statx_timestamp& t) {
        // Seconds and nanoseconds combine into milliseconds: 5 s and 250000000 ns give 5250 ms.
        return FileTimeText(QDateTime::fromMSecsSinceEpoch(t.tv_sec * 1000 + t.tv_nsec / 1000000));
    };
    // Empty when the file system did not report a creation time.
    FFileInfo.value(QStringLiteral("File Creation Time"))->setText((sx.stx_mask & STATX_BTIME) ? time(sx.stx_btime) : QString());
    FFileInfo.value(QStringLiteral("File Last Access Time"))->setText(time(sx.stx_atime));
    FFileInfo.value(QStringLiteral("File Last Write Time"))->setText(time(sx.stx_mtime));
    FFileInfo.value(QStringLiteral("File Size (bytes)"))->setText(FileBytesText(int64_t(sx.stx_size)));
    FFileInfo.value(QStringLiteral("File Size (kilobytes)"))->setText(FileKilobytesText(int64_t(sx.stx_size)));
}

// Every field's value by dataset, empty when blank: the cycle as its code, a memo with CR LF line
// ends, and an edit as typed. These are the shapes FieldText produces, so ApplyIptcFields can tell
// unchanged fields.
QHash<int, QString> TPropertyDialog::FieldValues() const
{
    QHash<int, QString> values;
    for (const TIptcField& f : IptcFields()) {
        QWidget* w = FFields.value(f.Dataset);
        QString text;
        if (f.Dataset == 75) {
            const int i = cbObjCycle->currentIndex();
            if (i >= 0 && i < 3)
                text = QLatin1String(kCycleCodes[i]);
        } else if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) {
            text = memo->toPlainText();
            text.replace(u'\n', QStringLiteral("\r\n"));
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            text = edit->text();
        }
        values.insert(f.Dataset, text);
    }
    return values;
}

void TPropertyDialog::Button1Click()
{
    // Clears the changed mark, so nothing from this showing is offered for saving.
    FChanged = false;
    reject();
}

void TPropertyDialog::Button2Click()
{
    // The save question comes only after an edit, and either answer closes the dialog as accepted.
    if (FChanged) {
        FChanged = false;
        if (ShowDialog(kVersionCaption, QStringLiteral("You have changed the IPTC information. Do you wish to save it?"),
                       plat::DialogType::Confirmation, plat::mbYesNo, 0, plat::Colour(-1))
            == plat::ModalResult::Yes)
            SavePicture();
    }
    accept();
}

void TPropertyDialog::SavePicture()
{
    const auto unable = [] { plat::showMessage(QStringLiteral("Unable to save image")); };
    // A JPEG is kept as it is but for its IPTC: only its segments before the first scan are read
    // and rewritten, the rest is copied as it stands. It must parse whole, or data would be lost.
    const QByteArray head = jpegUpToScan(FPath);
    std::vector<plat::IptcBlock> blocks;
    QImage pixels;
    if (!head.isEmpty()) {
        // The IPTC is read again from the file as it is now, not taken from FIptc.
        const plat::JpegIptc now = plat::readJpegIptc(head);
        if (now.damaged || !plat::readPictureHeaderData(head).ok())
            return unable();
        blocks = now.blocks;
    } else {
        // Not a JPEG: the picture is decoded in full and saved as a new JPEG carrying the IPTC.
        TPictureRequest request;
        request.Path = FPath;
        pixels = LoadPicture(request).Image;
        if (pixels.isNull())
            return unable();
    }
    blocks = ApplyIptcFields(std::move(blocks), FieldValues());

    SaveImageDlg dialog(this);
    dialog.SetOnlyJpeg(true);
    const QFileInfo original(FPath);
    // A JPEG is offered for saving over itself; any other picture gets its name with a .jpg ending
    // in the same folder, so "/a/b.x.png" offers "/a/b.x.jpg".
    dialog.SetFileName(!head.isEmpty() ? FPath
                                       : original.path() + u'/' + original.completeBaseName() + QStringLiteral(".jpg"));
    if (!dialog.Execute())
        return;
    QString why;
    // The dialog's save options apply only when encoding anew; a JPEG keeps its head's compressed
    // data.
    const QByteArray base = !head.isEmpty() ? head : plat::encodePicture(pixels, plat::SaveFormat::Jpeg, dialog.Options());
    // spliceJpegIptc may leave a reason in why; an empty result without one is reported as an
    // encoding failure.
    const QByteArray out = base.isEmpty() ? QByteArray() : plat::spliceJpegIptc(base, blocks, &why);
    if (out.isEmpty()) {
        plat::showErrorBox(QStringLiteral("Unable to save image: %1")
                               .arg(why.isEmpty() ? QStringLiteral("the picture could not be encoded") : why));
        return;
    }
    try {
        // The rewritten head is followed by the source's bytes from where the head read ended,
        // copied as they stand.
        if (!head.isEmpty())
            saveWithTail(dialog.FileName(), out, FPath, head.size());
        else
            plat::saveFileAtomically(dialog.FileName(), out);
    } catch (const std::exception& e) {
        plat::showErrorBox(QStringLiteral("Unable to save image: %1").arg(QString::fromLocal8Bit(e.what())));
        return;
    }
    // The host gets the name actually saved to, which may be a new file.
    if (FHost)
        FHost->PictureSaved(dialog.FileName());
}

void TPropertyDialog::Button3Click()
{
    // Formats without a parameter page show nothing.
    const std::optional<plat::SaveFormat> page = PictureParamsDlg::PageFormatFor(FHeader.info.format);
    if (!page)
        return;
    TPictureRequest request;
    request.Path = FPath;
    request.Target = QSize(64, 64);
    request.Fast = true;
    // The small, fast load only checks that the picture opens before the preview is built.
    if (!LoadPicture(request).Ok())
        return;
    // The file's own parameters, as far as it states them.
    PictureParamsDlg dialog(this, *page, plat::statedSaveOptions(FPath, plat::SaveOptions()));
    dialog.setWindowTitle(QStringLiteral("Parameters preview"));
    // Shown, not edited: the pages are read only and nothing is saved.
    for (QTabWidget* pages : dialog.findChildren<QTabWidget*>())
        for (int i = 0; i < pages->count(); ++i)
            pages->widget(i)->setEnabled(false);
    dialog.exec();
}
