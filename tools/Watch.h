#pragma once
// The system-event watcher: reports events of the whole desktop, not only of the program's own
// windows (windows created, destroyed, activated, moved or sized, minimised or maximised; key presses
// and mouse actions in any program). It does not watch by itself: Start loads the watcher module
// (libwatchdll.so, beside the program), registers a hidden receiver window with it, and turns the
// module's four messages into the events below, on the UI thread, in the order they arrive.
//
// A load that fails once leaves the component disabled for its life: later Starts neither load nor
// raise, and no events arrive.
#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <unordered_map>

// The kinds of events, as the module numbers them.
enum TWatchKind : int { wkShell = 0, wkKey = 1, wkMouse = 2, wkCBT = 3 };

// Shift state of the mouse events.
enum TShiftFlag : unsigned { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32, ssDouble = 64 };
using TShiftState = unsigned;

// A key event's data, decoded.
struct TKeyInfo {
    int RepeatCount = 0;
    int ScanCode = 0;
    bool Extended = false;
    bool ContextCode = false;
    bool PreviousState = false;
    bool KeyDown = false;
    QString KeyName;
};

class ELoadError : public std::runtime_error {
public:
    ELoadError() : std::runtime_error("watchdll.dll error") {}
};

class TWatch : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit TWatch(QObject* owner = nullptr);
    ~TWatch() override;

    // When false, shell and CBT events about the program's application window are dropped. On X11
    // that is its client leader, which every window of the program names: so the events of all its
    // windows (the picker's frame, which moves on every pass, included) are dropped.
    bool NotifyOwnEvents = false;
    // When false, an activation is not reported for a window whose title equals the last reported one.
    bool RepeatedEvents = false;

    using TShellEvent = std::function<void(TWatch* Sender, int Handle, const QString& AppName)>;
    using TCBTEvent = TShellEvent;
    using TKeyNativeEvent = std::function<void(TWatch* Sender, int wParam, int lParam)>;
    using TMouseButtonEvent = std::function<void(TWatch* Sender, Qt::MouseButton Button, TShiftState Shift, int X, int Y)>;
    using TMouseMoveEvent = std::function<void(TWatch* Sender, TShiftState Shift, int X, int Y)>;
    TShellEvent OnActivateShellWindow;
    TShellEvent OnWindowActivated;
    TShellEvent OnWindowCreated;
    TShellEvent OnWindowDestroyed;
    TKeyNativeEvent OnKeyNative;
    TMouseButtonEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TMouseButtonEvent OnMouseUp;
    TCBTEvent OnWindowMoved;
    TCBTEvent OnWindowMinMax;

    // Loads the module and starts one kind; ELoadError when the load fails (the first time only).
    void Start(int Kind);
    // Stops one kind; unloads when the module then watches none.
    void Stop(int Kind);
    void Load();
    void Unload();
    bool Loaded() const { return FLib != nullptr; }
    bool LoadFailed() const { return FLoadFailed; }

    // The key's display name (the first rule that applies): its character, a digit or letter, "F1" to
    // "F24", "Numeric keypad N", a named key, else "undefined 0x" and four hexadecimal digits.
    static QString KeyName(int VirtualKey);
    static TKeyInfo KeyInfo(int lParam);

    // The receiver's message handler. Msg is one of the four message numbers (MessageNumber).
    intptr_t WndProc(uint32_t Msg, intptr_t WParam, intptr_t LParam);
    // The number of "WATCH_SHELL_EVENT", "WATCH_KEY_EVENT", "WATCH_MOUSE_EVENT", "WATCH_CBT_EVENT"
    // (by kind): the display's atom of the name, so every process agrees on it.
    uint32_t MessageNumber(int Kind) const { return Kind >= 0 && Kind < 4 ? FMessages[Kind] : 0; }
    uintptr_t ReceiverWindow() const { return FReceiver; }

    // Seams. The module's file name (searched as shared libraries are: beside the program first).
    static QString& LibraryName();
    // A window's title, at most 300 characters (the display's, by default).
    std::function<QString(uintptr_t Window)> TitleOf;
    // The program's application window (its windows' client leader, by default), and the one a
    // window names (the window itself when it names none, or is gone).
    std::function<uintptr_t()> ApplicationWindow;
    std::function<uintptr_t(uintptr_t Window)> LeaderOf;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    QString TitleFor(uintptr_t Window, bool Gone);
    bool OwnWindow(uintptr_t Window);

    uint32_t FMessages[4] = {};
    void* FLib = nullptr;
    uintptr_t FReceiver = 0;
    bool FReceiverMade = false;
    bool FLoadFailed = false;
    QString FLastActivated;
    // Titles seen, so that a destroyed window still comes with its title.
    std::unordered_map<uintptr_t, QString> FTitles;

    void (*FStartWatching)(int) = nullptr;
    void (*FStopWatching)(int) = nullptr;
    int (*FStillWatching)() = nullptr;
    void (*FStopAll)() = nullptr;
    int (*FSetReceiver)(unsigned int) = nullptr;
    unsigned int (*FGetReceiver)() = nullptr;
};
