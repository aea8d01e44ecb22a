#pragma once
// An editable combo box that completes what the user types: a short time after the last
// keystroke it selects the first item that begins with the typed text and highlights the
// completed tail, so typing on replaces it. Backspace suppresses the next completion.
#include <QComboBox>

#include <functional>

class QTimer;

enum class TMatchingMethod { matchExactly, matchCaseInsensitive, matchCaseAnsiInsensitive, matchCaseOEMInsensitive };

class TNavigatorComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TNavigatorComboBox(QWidget* parent = nullptr);

    int _Interval() const;
    void Set_Interval(int Milliseconds);
    TMatchingMethod _MatchMethod() const { return F_MatchMethod; }
    void Set_MatchMethod(TMatchingMethod Method);

    // The user's events: the text changed by the user, a key pressed, and the completion's match
    // (the item's index, or -1 when no item matched).
    std::function<void()> _OnChange;
    std::function<void(QKeyEvent*)> _OnKeyDown;
    std::function<void(TNavigatorComboBox*, int)> _OnItemMatch;

    // Whether Text begins like Item under a method (both non-empty, Text not longer than Item).
    static bool Matches(TMatchingMethod Method, const QString& Text, const QString& Item);
    // Upper case as the ANSI code page has it, character by character (ß and ÿ stay), then the
    // accents folded to their plain letters.
    static QString AnsiFold(const QString& Text);

    // The completion step (the timer's event).
    void Complete();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void TextEdited();

    TMatchingMethod F_MatchMethod = TMatchingMethod::matchExactly;
    QTimer* FTimer;
    bool FPending = false;   // a completion is pending, or Backspace suppressed the next one
};
