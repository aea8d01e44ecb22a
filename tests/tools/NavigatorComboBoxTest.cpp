// The type-ahead combo box: which item a typed text completes to under each way of comparing, the
// highlighted tail, and when a completion happens at all.
#include "tests/support/ProgramRunner.h"
#include "tools/T_NavigatorComboBox.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Sends each character as a press and release with the character as the event text. ASCII letters
// also carry their upper-case key code ('a' gives key 'A', text "a"), and others carry key 0, so
// an accented letter reaches the box only through its text.
void typeKeys(QWidget* w, const QString& text)
{
    for (QChar ch : text) {
        const int key = ch.unicode() < 0x80 ? ch.toUpper().unicode() : 0;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(ch));
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(w, &press);
        QApplication::sendEvent(w, &release);
    }
}

// Fixture around one combo box that records, in order, every index passed to _OnItemMatch, -1
// included. The callback captures this, so a Box must stay where it was built.
struct Box {
    explicit Box(TMatchingMethod method, const QStringList& items)
    {
        box.Set_MatchMethod(method);
        // In an empty combo box, adding items makes the first one current, so the next two lines
        // reset the index and the text and every case starts from an empty text.
        box.addItems(items);
        box.setCurrentIndex(-1);
        box.lineEdit()->clear();
        box._OnItemMatch = [this](TNavigatorComboBox*, int index) { matches.push_back(index); };
    }
    // Takes the box's first QTimer child as its completion timer; active means a completion is
    // still pending.
    bool timerArmed() const { return box.findChild<QTimer*>()->isActive(); }
    // False if fewer than count callbacks have arrived after 5000 ms.
    bool waitForMatches(size_t count) { return testsupport::waitUntil([&] { return matches.size() >= count; }, 5000); }
    TNavigatorComboBox box;
    std::vector<int> matches;
};

} // namespace

TEST(NavigatorComboBox, ATypedTextCompletesToTheFirstMatchingItemWithItsTailHighlighted)
{
    using M = TMatchingMethod;
    struct Case {
        const char* name;
        M method;
        QStringList items;
        QString typed;
        int match;
        QString text;       // the box's text after the completion
        QString selected;   // the highlighted tail
    };
    const QStringList abc = {"Alpha", "alps", "Beta"};
    // With "al" and an exact comparison, "Alpha" fails on the capital and "alps" (index 1) wins;
    // the box then shows "alps" with the untyped "ps" selected. The case-insensitive row shows
    // that the first item in list order wins.
    const std::vector<Case> cases = {
        {"exact: al is alps", M::matchExactly, abc, "al", 1, "alps", "ps"},
        {"exact: Al is Alpha", M::matchExactly, abc, "Al", 0, "Alpha", "pha"},
        {"case-insensitive: al is the first, Alpha", M::matchCaseInsensitive, abc, "al", 0, "Alpha", "pha"},
        {"ANSI: an accent folds", M::matchCaseAnsiInsensitive, {"Beta", "Éclair"}, "eclai", 1, "Éclair", "r"},
        {"ANSI: ß stays one letter", M::matchCaseAnsiInsensitive, {"Strasse", "Straße"}, "STRAß", 1, "Straße", "e"},
        {"ANSI: ÿ is not upper-cased", M::matchCaseAnsiInsensitive, {"Yes", "ÿes"}, "ÿe", 1, "ÿes", "s"},
        {"ANSI: ÿ folds to a small y only", M::matchCaseAnsiInsensitive, {"ÿes"}, "y", -1, "y", ""},
        {"OEM compares exactly", M::matchCaseOEMInsensitive, abc, "AL", -1, "AL", ""},
        {"longer than every item", M::matchExactly, abc, "Alphabet", -1, "Alphabet", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Box b(c.method, c.items);
        // A 10 ms delay keeps the table fast; the next test checks the default.
        b.box.Set_Interval(10);
        typeKeys(&b.box, c.typed);
        ASSERT_TRUE(b.waitForMatches(1));
        // Exactly one callback: the whole typed text makes one completion, not one per key.
        EXPECT_EQ(b.matches, std::vector<int>{c.match});
        EXPECT_EQ(b.box.currentText(), c.text);
        EXPECT_EQ(b.box.lineEdit()->selectedText(), c.selected);
        // The text set by the completion itself must not arm the timer again.
        EXPECT_FALSE(b.timerArmed());
    }
}

TEST(NavigatorComboBox, ABurstCompletesOnceBackspaceSuppressesTheNextAndAnEmptyTextMatchesNothing)
{
    // Left at the default interval, which must be 250 ms.
    Box b(TMatchingMethod::matchExactly, {"Alpha", "alps", "Beta"});
    EXPECT_EQ(b.box._Interval(), 250);
    typeKeys(&b.box, "alp");
    // Three keys typed faster than 250 ms keep one pending completion, which later reports only
    // index 1.
    EXPECT_TRUE(b.timerArmed());
    ASSERT_TRUE(b.waitForMatches(1));
    EXPECT_EQ(b.matches, std::vector<int>{1});
    EXPECT_EQ(b.box.currentText(), "alps");

    // Backspace deletes the highlighted tail and arms nothing; the completion's own change of the
    // text armed nothing either.
    QTest::keyClick(&b.box, Qt::Key_Backspace);
    // The tail "s" was selected, so Backspace removes only it and leaves the typed "alp".
    EXPECT_EQ(b.box.currentText(), "alp");
    EXPECT_FALSE(b.timerArmed());
    // The next ordinary key completes again.
    typeKeys(&b.box, "s");
    EXPECT_TRUE(b.timerArmed());
    ASSERT_TRUE(b.waitForMatches(2));
    EXPECT_EQ(b.matches.back(), 1);

    // Complete() is called directly and reports at once, so with an empty text the last index must
    // be -1 without any wait.
    b.box.lineEdit()->clear();
    b.box.Complete();
    EXPECT_EQ(b.matches.back(), -1);
}

TEST(NavigatorComboBox, AFocusedBoxCompletesOnlyByItsOwnComparisonWithTheTailHighlighted)
{
    // Shown and focused, as in a dialog: nothing but the timer's completion changes the text.
    Box b(TMatchingMethod::matchExactly, {"DEU", "DJI", "DNK", "DOM"});
    b.box.Set_Interval(50);
    b.box.show();
    b.box.activateWindow();
    b.box.setFocus();
    // Focus is given asynchronously by the window system, so the test waits for it before typing.
    ASSERT_TRUE(testsupport::waitUntil([&] { return b.box.hasFocus(); }, 5000));

    // QTest sends 'd' with the lower-case text, which matches none of the capitalised items under
    // matchExactly and leaves the text as typed.
    QTest::keyClick(&b.box, 'd');    // a small d: an exact comparison finds none
    EXPECT_EQ(b.box.currentText(), "d");
    ASSERT_TRUE(b.waitForMatches(1));
    EXPECT_EQ(b.matches.back(), -1);
    EXPECT_EQ(b.box.currentText(), "d");

    // Removes the lone "d" so that the capital D starts a new text.
    QTest::keyClick(&b.box, Qt::Key_Backspace);
    QTest::keyClick(&b.box, 'D');
    EXPECT_EQ(b.box.currentText(), "D");
    ASSERT_TRUE(b.waitForMatches(2));
    EXPECT_EQ(b.box.currentText(), "DEU");
    EXPECT_EQ(b.box.lineEdit()->selectedText(), "EU");
    // The typed N replaces the selected "EU", so the text is "DN" before the timer fires; the
    // completion then gives "DNK" with "K" selected.
    QTest::keyClick(&b.box, 'N');    // replaces the highlighted tail
    EXPECT_EQ(b.box.currentText(), "DN");
    ASSERT_TRUE(b.waitForMatches(3));
    EXPECT_EQ(b.matches.back(), 2);
    EXPECT_EQ(b.box.currentText(), "DNK");
    EXPECT_EQ(b.box.lineEdit()->selectedText(), "K");
}
