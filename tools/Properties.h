#pragma once
// The picture properties dialog: the file's attributes, times and size, the picture's size,
// resolution and colour data, JPEG comments, GIF data, and an editor of its IPTC data (record 2).
// OK after an edit offers to save the picture with the new IPTC data: a JPEG keeps every byte
// but its IPTC segments, other pictures are written as JPEG.
#include "platform/imaging/Iptc.h"
#include "platform/imaging/Picture.h"

#include <QDialog>
#include <QHash>
#include <QStringList>

#include <optional>

class IPropertiesHost;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTabWidget;
class TNavigatorComboBox;

// One IPTC field of the dialog.
struct TIptcField {
    int Dataset;
    const char* Name;      // the widget's object name
    const char* Caption;
    int Length;            // bytes the user may type; 0 for the object cycle
    bool Memo;
};

class TPropertyDialog : public QDialog {
    Q_OBJECT
public:
    TPropertyDialog(QWidget* parent, IPropertiesHost* Host);

    static const std::vector<TIptcField>& IptcFields();
    // The folder "country codes.txt" is read from: the program file's (tests point it elsewhere).
    static QString& CountryCodesFolder();

    // The text of a record-2 dataset as stored: UTF-8 when 1:90 says so, else UTF-8 when it is
    // valid UTF-8, else Latin-1.
    static QString IptcText(const QByteArray& Bytes, bool Utf8Declared);
    // The datasets with the fields' values written in: a non-empty field whose value is not what
    // the dialog showed of the file replaces its dataset's first entry of record 2 or adds one; an
    // empty or unchanged one leaves the data alone, byte for byte. A changed non-ASCII text makes
    // the data UTF-8 (1:90 set, the other record-2 texts re-encoded).
    static std::vector<plat::IptcBlock> ApplyIptcFields(std::vector<plat::IptcBlock> Blocks,
                                                         const QHash<int, QString>& Values);
    // What a field gives back when the user leaves it as it was filled from Stored.
    static QString FieldText(const TIptcField& Field, const QString& Stored);

    // The field of a dataset (a QLineEdit, a QPlainTextEdit or, for 75, a QComboBox).
    QWidget* Field(int Dataset) const;
    bool Changed() const { return FChanged; }
    TNavigatorComboBox* CountryCodes() const { return cbcountrycodes; }

    void Button1Click();   // Cancel
    void Button2Click();   // OK
    void Button3Click();   // Advanced

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void FormCreate();
    void FormActivate();
    void FillFileAttributes(const QString& Path);
    void FillIPTCFields();
    QHash<int, QString> FieldValues() const;
    void SetChanged() { if (!FFilling) FChanged = true; }
    // Limits typing in a field to its length, counted in UTF-8 bytes; a longer text read from the
    // file is shown and written back whole.
    void LimitTyping(QLineEdit* Edit, int Length);
    void LimitTyping(QPlainTextEdit* Memo, int Length);
    void SavePicture();

    IPropertiesHost* FHost;
    QString FPath;
    plat::PictureHeader FHeader;
    plat::JpegIptc FIptc;
    bool FChanged = false;
    bool FFilled = false;
    bool FFilling = false;

    QTabWidget* PageControl1;
    QHash<QString, QCheckBox*> FAttributes;
    QHash<QString, QLabel*> FFileInfo;
    QLineEdit* edtScheme;
    QLabel* BPSLabel;
    QLabel* SPPLabel;
    QLabel* BPPLabel;
    QLineEdit* WidthEdit;
    QLineEdit* HeightEdit;
    QLineEdit* edtResX;
    QLineEdit* edtResY;
    QLineEdit* edtCompression;
    QPlainTextEdit* Memo1;
    QLabel* lbTransparent;
    QLabel* lbInterlaced;
    QLabel* lbRed;
    QLabel* lbGreen;
    QLabel* lbBlue;
    QLabel* lbVersion;
    QLabel* lbCount;
    QHash<int, QWidget*> FFields;
    QComboBox* cbObjCycle;
    TNavigatorComboBox* cbcountrycodes;
};
