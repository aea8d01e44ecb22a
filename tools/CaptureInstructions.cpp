/*
 * Implements the capture instructions dialog: a read-only text browser, the "do not show again"
 * box and OK/Cancel. LoadInstructions reads a rich-text file from the installation folder and
 * shows it converted to HTML. Ticking the box stores true under the settings value for the kind in
 * Tag at once. The global frmCaptureInstructions points at the dialog built last.
 */
#include "tools/CaptureInstructions.h"

#include "core/VuxIvGlobals.h"
#include "platform/office/RtfText.h"
#include "platform/registry/Registry.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

// Set by each constructor to the newest dialog, and cleared only by that same dialog's destructor.
TfrmCaptureInstructions* frmCaptureInstructions = nullptr;

namespace {
// Instruction files are a few kilobytes; anything far larger is not one.
constexpr qint64 kMaxInstructionBytes = 1 << 20;
} // namespace

TfrmCaptureInstructions::TfrmCaptureInstructions(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmCaptureInstructions"));
    setWindowTitle(QStringLiteral("Instructions"));
    resize(460, 340);
    auto* layout = new QVBoxLayout(this);
    FEdit = new QTextBrowser(this);
    FEdit->setObjectName(QStringLiteral("rEdit"));
    FEdit->setReadOnly(true);
    FEdit->setOpenLinks(false);
    FEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(FEdit);
    FCheck = new QCheckBox(QStringLiteral("Do not show these instructions again"), this);
    FCheck->setObjectName(QStringLiteral("cb"));
    layout->addWidget(FCheck);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(FCheck, &QCheckBox::toggled, this, &TfrmCaptureInstructions::cbClick);
    frmCaptureInstructions = this;
}

TfrmCaptureInstructions::~TfrmCaptureInstructions()
{
    // Only the registered dialog clears the global, so destroying an older dialog leaves a newer
    // one reachable.
    if (frmCaptureInstructions == this)
        frmCaptureInstructions = nullptr;
}

QString TfrmCaptureInstructions::InstructionsValue(int Kind)
{
    if (Kind == 0)
        return QStringLiteral("ObjectInstructions");
    if (Kind == 1)
        return QStringLiteral("AreaInstructions");
    return {};
}

bool TfrmCaptureInstructions::LoadInstructions(const QString& Name)
{
    const QString path = ReadInstallPath() + QStringLiteral("/") + Name;
    // Only a regular file: a pipe of that name would block the open.
    if (!QFileInfo(path).isFile())
        return false;
    QFile file(path);
    // The size is checked before reading, and the read below is also capped at the same limit, so
    // a file that grows after the check still gives at most 1 MiB.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxInstructionBytes)
        return false;
    const QByteArray data = file.read(kMaxInstructionBytes);
    // On a read error rEdit keeps its earlier text and the caller gets false.
    if (file.error() != QFileDevice::NoError)
        return false;
    FEdit->setHtml(plat::rtfToHtml(data));
    return true;
}

void TfrmCaptureInstructions::cbClick(bool Checked)
{
    const QString value = InstructionsValue(Tag);
    // Unticking writes nothing, so a value stored earlier stays true; a Tag other than 0 or 1
    // gives an empty value and nothing is stored.
    if (!Checked || value.isEmpty())
        return;
    plat::Registry reg;
    // If the key cannot be opened, the tick is silently not stored.
    if (reg.openKey(QStringLiteral("Software\\Pivora\\Preferences\\General"), true))
        reg.writeBool(value, true);
}
