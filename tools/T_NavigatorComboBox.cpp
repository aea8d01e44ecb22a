#include "tools/T_NavigatorComboBox.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

namespace {

// Accented letters and the plain letters they fold to.
QChar foldAccent(QChar c)
{
    static const struct {
        const char16_t* from;
        char16_t to;
    } table[] = {
        {u"ÀÁÂÃÄÅ", u'A'}, {u"Ç", u'C'}, {u"ÈÉÊË", u'E'}, {u"ÌÍÎÏ", u'I'}, {u"Ð", u'D'}, {u"Ñ", u'N'},
        {u"ÒÓÔÕÖØ", u'O'}, {u"ÙÚÛÜ", u'U'}, {u"Ý", u'Y'}, {u"ß", u'B'}, {u"àáâãäå", u'a'}, {u"ç", u'c'},
        {u"èéêë", u'e'}, {u"ìíîï", u'i'}, {u"ð", u'o'}, {u"ñ", u'n'}, {u"òóôõöø", u'o'}, {u"ùúûü", u'u'},
        {u"ýÿ", u'y'}, {u"þ", u'b'},
    };
    for (const auto& row : table)
        for (const char16_t* p = row.from; *p; ++p)
            if (c.unicode() == *p)
                return QChar(row.to);
    return c;
}

QString asciiUpper(const QString& s)
{
    QString out = s;
    for (QChar& c : out)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
    return out;
}

bool baseTest(const QString& text, const QString& item)
{
    return !text.isEmpty() && !item.isEmpty() && text.size() <= item.size() && item.startsWith(text, Qt::CaseSensitive);
}

} // namespace

TNavigatorComboBox::TNavigatorComboBox(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // The timer's completion is the only one: the completer an editable combo box gets would
    // complete (case-insensitively, without highlighting its tail) before the timer runs.
    setCompleter(nullptr);
    FTimer = new QTimer(this);
    FTimer->setSingleShot(true);
    FTimer->setInterval(250);
    connect(FTimer, &QTimer::timeout, this, &TNavigatorComboBox::Complete);
    // Only the user's own edits: the completion's change of the text never re-arms the timer.
    connect(lineEdit(), &QLineEdit::textEdited, this, &TNavigatorComboBox::TextEdited);
}

int TNavigatorComboBox::_Interval() const { return FTimer->interval(); }
void TNavigatorComboBox::Set_Interval(int Milliseconds) { FTimer->setInterval(Milliseconds); }
void TNavigatorComboBox::Set_MatchMethod(TMatchingMethod Method) { F_MatchMethod = Method; }

QString TNavigatorComboBox::AnsiFold(const QString& Text)
{
    QString out = Text;
    for (QChar& c : out) {
        // Per character, so ß stays one letter (QString::toUpper makes it "SS"); ÿ has no
        // upper case in the ANSI code page.
        if (c.unicode() != u'ß' && c.unicode() != u'ÿ')
            c = c.toUpper();
        c = foldAccent(c);
    }
    return out;
}

bool TNavigatorComboBox::Matches(TMatchingMethod Method, const QString& Text, const QString& Item)
{
    switch (Method) {
    case TMatchingMethod::matchExactly:
    case TMatchingMethod::matchCaseOEMInsensitive:   // one code page here: compared as they are
        return baseTest(Text, Item);
    case TMatchingMethod::matchCaseInsensitive: return baseTest(asciiUpper(Text), asciiUpper(Item));
    case TMatchingMethod::matchCaseAnsiInsensitive: return baseTest(AnsiFold(Text), AnsiFold(Item));
    }
    return false;
}

void TNavigatorComboBox::keyPressEvent(QKeyEvent* event)
{
    FPending = event->key() == Qt::Key_Backspace;
    if (_OnKeyDown)
        _OnKeyDown(event);
    QComboBox::keyPressEvent(event);
}

void TNavigatorComboBox::TextEdited()
{
    if (_OnChange)
        _OnChange();
    FTimer->stop();
    if (FPending)
        return;
    FPending = true;
    FTimer->start();
}

void TNavigatorComboBox::Complete()
{
    const QString typed = currentText();
    int match = -1;
    for (int i = 0; i < count(); ++i)
        if (Matches(F_MatchMethod, typed, itemText(i))) {
            match = i;
            break;
        }
    if (match >= 0) {
        const QString item = itemText(match);
        if (F_MatchMethod != TMatchingMethod::matchExactly)
            lineEdit()->setText(typed + item.mid(typed.size()));
        if (currentIndex() != match)
            setCurrentIndex(match);
        else
            lineEdit()->setText(item);
        lineEdit()->setSelection(int(typed.size()), int(item.size()));
    }
    if (_OnItemMatch)
        _OnItemMatch(this, match);
    FPending = false;
    FTimer->stop();
}
