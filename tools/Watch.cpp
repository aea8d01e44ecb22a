#include "tools/Watch.h"

#include "platform/dialogs/Dialogs.h"
#include "platform/fs/FileName.h"
#include "platform/x11/X11Capture.h"
#include "platform/x11/X11Windows.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <dlfcn.h>

#include <map>

namespace {

const char* const kMessageNames[4] = {"WATCH_SHELL_EVENT", "WATCH_KEY_EVENT", "WATCH_MOUSE_EVENT", "WATCH_CBT_EVENT"};

// Message numbers by name for a process without a display: the same name gives the same number.
uint32_t localMessageNumber(const QString& name)
{
    static std::map<QString, uint32_t> numbers;
    const auto it = numbers.find(name);
    if (it != numbers.end())
        return it->second;
    const uint32_t n = 0xC000 + uint32_t(numbers.size());
    numbers.emplace(name, n);
    return n;
}

// The character a virtual key maps to on the US layout (0 for none): what rule 1 of KeyName names.
int keyCharacter(int key)
{
    if (key == 8 || key == 9 || key == 13 || key == 27 || key == 32)
        return key;
    if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z'))
        return key;
    switch (key) {
    case 106: return '*';
    case 107: return '+';
    case 109: return '-';
    case 110: return '.';
    case 111: return '/';
    case 186: return ';';
    case 187: return '=';
    case 188: return ',';
    case 189: return '-';
    case 190: return '.';
    case 191: return '/';
    case 192: return '`';
    case 219: return '[';
    case 220: return '\\';
    case 221: return ']';
    case 222: return '\'';
    default: return 0;
    }
}

// The keyboard's name of a key by its scan code (bits 16 to 24 of the key data, the extended bit
// included), as the key-name query gives it.
QString scanCodeName(int scan, bool extended)
{
    if (extended) {
        switch (scan) {
        case 96: return QStringLiteral("Num Enter");
        case 97: return QStringLiteral("Right Ctrl");
        case 98: return QStringLiteral("Num /");
        case 100: return QStringLiteral("Right Alt");
        case 102: return QStringLiteral("Home");
        case 103: return QStringLiteral("Up");
        case 104: return QStringLiteral("Page Up");
        case 105: return QStringLiteral("Left");
        case 106: return QStringLiteral("Right");
        case 107: return QStringLiteral("End");
        case 108: return QStringLiteral("Down");
        case 109: return QStringLiteral("Page Down");
        case 110: return QStringLiteral("Insert");
        case 111: return QStringLiteral("Delete");
        case 125: return QStringLiteral("Left Windows");
        case 126: return QStringLiteral("Right Windows");
        case 127: return QStringLiteral("Application");
        default: break;
        }
    }
    static const char* const names[] = {
        "", "Esc", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "-", "=", "Backspace", "Tab",
        "Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P", "[", "]", "Enter", "Ctrl", "A", "S",
        "D", "F", "G", "H", "J", "K", "L", ";", "'", "`", "Shift", "\\", "Z", "X", "C", "V",
        "B", "N", "M", ",", ".", "/", "Right Shift", "Num *", "Alt", "Space", "Caps Lock", "F1", "F2", "F3",
        "F4", "F5", "F6", "F7", "F8", "F9", "F10", "Num Lock", "Scroll Lock", "Num 7", "Num 8", "Num 9", "Num -", "Num 4", "Num 5", "Num 6",
        "Num +", "Num 1", "Num 2", "Num 3", "Num 0", "Num Del", "", "", "", "F11", "F12",
    };
    if (scan >= 0 && scan < int(std::size(names)))
        return QString::fromLatin1(names[scan]);
    return {};
}

template <typename F>
void bind(void* lib, const char* name, F& target)
{
    target = reinterpret_cast<F>(dlsym(lib, name));
}

} // namespace

QString& TWatch::LibraryName()
{
    static QString name = QStringLiteral("libwatchdll.so");
    return name;
}

TWatch::TWatch(QObject* owner) : QObject(owner)
{
    for (int k = 0; k < 4; ++k) {
        const QString name = QString::fromLatin1(kMessageNames[k]);
        FMessages[k] = plat::x11::programOnX11() ? plat::x11::internAtom(name) : localMessageNumber(name);
        if (FMessages[k] == 0)
            FMessages[k] = localMessageNumber(name);
    }
    TitleOf = [](uintptr_t Window) { return plat::x11::windowTitle(plat::x11::WindowId(Window), 300); };
    ApplicationWindow = [] {
        for (QWindow* w : QGuiApplication::topLevelWindows())
            if (w->handle())
                return uintptr_t(plat::x11::clientLeader(plat::x11::WindowId(w->winId())));
        return uintptr_t(0);
    };
    LeaderOf = [](uintptr_t Window) { return uintptr_t(plat::x11::clientLeader(plat::x11::WindowId(Window))); };
}

TWatch::~TWatch()
{
    Unload();
}

void TWatch::Start(int Kind)
{
    Load();
    if (FStartWatching)
        FStartWatching(Kind);
}

void TWatch::Stop(int Kind)
{
    if (!FLib || !FStopWatching || !FStillWatching)
        return;
    FStopWatching(Kind);
    if (!FStillWatching())
        Unload();
}

void TWatch::Load()
{
    if (FLoadFailed || FLib)
        return;
    const QByteArray name = plat::encodeFileName(LibraryName());
    FLib = dlopen(name.constData(), RTLD_NOW | RTLD_LOCAL);
    bool accepted = false;
    if (FLib) {
        FReceiver = plat::x11::createHiddenWindow();
        FReceiverMade = FReceiver != 0;
        if (!FReceiverMade)
            FReceiver = 1;   // no display: a stand-in handle (the module then refuses it)
        bind(FLib, "StartWatching", FStartWatching);
        bind(FLib, "StopWatching", FStopWatching);
        bind(FLib, "StillWatching", FStillWatching);
        bind(FLib, "StopAll", FStopAll);
        bind(FLib, "SetReceiver", FSetReceiver);
        bind(FLib, "GetReceiver", FGetReceiver);
        if (FSetReceiver)
            accepted = FSetReceiver((unsigned int)FReceiver) != 0;
        if (accepted && FReceiverMade)
            QCoreApplication::instance()->installNativeEventFilter(this);
    }
    const bool allBound = FStartWatching && FStopWatching && FStillWatching && FStopAll && FSetReceiver && FGetReceiver;
    if (FLib && accepted && allBound)
        return;
    if (!FLib)
        plat::messageDlg(QStringLiteral("Library watchdll.dll not found.\r\nSystem watching is disabled."),
                         plat::DialogType::Error, plat::mbOK);
    else if (!allBound)
        plat::messageDlg(QStringLiteral("Library watchdll.dll is not valid.\r\nSystem watching is disabled."),
                         plat::DialogType::Error, plat::mbOK);
    FLoadFailed = true;
    Unload();
    throw ELoadError();
}

void TWatch::Unload()
{
    if (FLib && FGetReceiver && FReceiver && FGetReceiver() == (unsigned int)FReceiver) {
        if (FSetReceiver)
            FSetReceiver(0);
        if (FStopAll)
            FStopAll();
    }
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    if (FReceiverMade)
        plat::x11::destroyWindow(plat::x11::WindowId(FReceiver));
    if (FLib)
        dlclose(FLib);
    FLib = nullptr;
    FReceiver = 0;
    FReceiverMade = false;
    FStartWatching = nullptr;
    FStopWatching = nullptr;
    FStillWatching = nullptr;
    FStopAll = nullptr;
    FSetReceiver = nullptr;
    FGetReceiver = nullptr;
}

QString TWatch::KeyName(int VirtualKey)
{
    // 1: the character, as a one-character string of its low byte.
    const int ch = keyCharacter(VirtualKey);
    if (ch != 0 && ch < 255)
        return QString(QChar(ch & 0xff));
    // 2: digits and letters.
    if ((VirtualKey >= 48 && VirtualKey <= 57) || (VirtualKey >= 65 && VirtualKey <= 90))
        return QString(QChar(VirtualKey));
    // 3: function keys; 4: the keypad's digits.
    if (VirtualKey >= 112 && VirtualKey <= 135)
        return QStringLiteral("F") + QString::number(VirtualKey - 111);
    if (VirtualKey >= 96 && VirtualKey <= 105)
        return QStringLiteral("Numeric keypad ") + QString::number(VirtualKey - 96);
    // 5: named keys.
    static const std::map<int, const char*> named = {
        {8, "BACKSPACE"}, {9, "TAB"}, {12, "CLEAR"}, {13, "ENTER"}, {16, "SHIFT"}, {17, "CTRL"}, {18, "ALT"},
        {19, "PAUSE"}, {20, "CAPS LOCK"}, {27, "ESC"}, {32, "SPACEBAR"}, {33, "PAGE UP"}, {34, "PAGE DOWN"},
        {35, "END"}, {36, "HOME"}, {37, "LEFT ARROW"}, {38, "UP ARROW"}, {39, "RIGHT ARROW"}, {40, "DOWN ARROW"},
        {41, "SELECT"}, {43, "EXECUTE"}, {44, "PRINT SCREEN"}, {45, "INS"}, {46, "DEL"}, {47, "HELP"},
        {106, "MULTIPLY"}, {107, "ADD"}, {108, "SEPARATOR"}, {109, "SUBTRACT"}, {110, "DECIMAL"}, {111, "DIVIDE"},
        {144, "NUM LOCK"}, {145, "SCROLL LOCK"},
    };
    if (const auto it = named.find(VirtualKey); it != named.end())
        return QString::fromLatin1(it->second);
    // 6.
    return QStringLiteral("undefined 0x") + QStringLiteral("%1").arg(uint(VirtualKey) & 0xffffu, 4, 16, QLatin1Char('0')).toUpper();
}

TKeyInfo TWatch::KeyInfo(int lParam)
{
    const uint32_t v = uint32_t(lParam);
    TKeyInfo info;
    info.RepeatCount = int(v & 0xffff);
    info.ScanCode = int((v >> 16) & 0xff);
    info.Extended = (v >> 24) & 1;
    info.ContextCode = (v >> 29) & 1;
    info.PreviousState = (v >> 30) & 1;
    info.KeyDown = ((v >> 31) & 1) == 0;
    info.KeyName = scanCodeName(info.ScanCode, info.Extended).left(79);
    return info;
}

bool TWatch::OwnWindow(uintptr_t Window)
{
    if (NotifyOwnEvents || !ApplicationWindow || Window == 0)
        return false;
    const uintptr_t own = ApplicationWindow();
    return own != 0 && (Window == own || (LeaderOf && LeaderOf(Window) == own));
}

QString TWatch::TitleFor(uintptr_t Window, bool Gone)
{
    QString title = TitleOf ? TitleOf(Window).left(300) : QString();
    if (title.isEmpty()) {
        if (const auto it = FTitles.find(Window); it != FTitles.end())
            title = it->second;
    } else if (FTitles.size() < 4096) {
        FTitles[Window] = title;
    }
    if (Gone)
        FTitles.erase(Window);
    return title;
}

intptr_t TWatch::WndProc(uint32_t Msg, intptr_t WParam, intptr_t LParam)
{
    const auto fire = [this](const TShellEvent& handler, intptr_t window, const QString& title) {
        if (handler)
            handler(this, int(window), title);
    };
    if (Msg == FMessages[wkShell]) {
        if (OwnWindow(uintptr_t(WParam)))
            return 0;
        const QString title = TitleFor(uintptr_t(WParam), LParam == 2);
        switch (LParam) {
        case 1: fire(OnWindowCreated, WParam, title); break;
        case 2: fire(OnWindowDestroyed, WParam, title); break;
        case 3: fire(OnActivateShellWindow, WParam, title); break;
        case 4:
            if (OnWindowActivated && (RepeatedEvents || title != FLastActivated))
                OnWindowActivated(this, int(WParam), title);
            FLastActivated = title;
            break;
        default: break;
        }
        return 0;
    }
    if (Msg == FMessages[wkKey]) {
        if (OnKeyNative)
            OnKeyNative(this, int(WParam), int(LParam));
        return 0;
    }
    if (Msg == FMessages[wkMouse]) {
        const int x = int(LParam & 0xffff), y = int((LParam >> 16) & 0xffff);
        const int code = int(WParam & 0xf);
        if (code == 0 && OnMouseMove) {
            OnMouseMove(this, 0, x, y);
            return 0;
        }
        Qt::MouseButton button = Qt::LeftButton;
        TShiftState shift = ssLeft;
        bool down = true;
        if (code >= 1 && code <= 9) {
            const int which = (code - 1) / 3, action = (code - 1) % 3;
            button = which == 0 ? Qt::LeftButton : which == 1 ? Qt::RightButton : Qt::MiddleButton;
            shift = which == 0 ? ssLeft : which == 1 ? ssRight : ssMiddle;
            down = action != 1;
            if (action == 2)
                shift |= ssDouble;
        }
        const TMouseButtonEvent& handler = down ? OnMouseDown : OnMouseUp;
        if (handler)
            handler(this, button, shift, x, y);
        return 0;
    }
    if (Msg == FMessages[wkCBT]) {
        if (OwnWindow(uintptr_t(WParam)))
            return 0;
        const QString title = TitleFor(uintptr_t(WParam), false);
        if (LParam == 0)
            fire(OnWindowMoved, WParam, title);
        else if (LParam == 1)
            fire(OnWindowMinMax, WParam, title);
        return 0;
    }
    return 0;
}

bool TWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* /*result*/)
{
    if (eventType != "xcb_generic_event_t" || !FReceiverMade)
        return false;
    const auto* ev = static_cast<const xcb_generic_event_t*>(message);
    if ((ev->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    const auto* cm = reinterpret_cast<const xcb_client_message_event_t*>(ev);
    if (cm->window != FReceiver)
        return false;
    WndProc(cm->type, intptr_t(cm->data.data32[0]), intptr_t(cm->data.data32[1]));
    return true;
}
