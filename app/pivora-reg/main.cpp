// pivora-reg: reads and writes Pivora's registry file from the shell (the installer and
// whole-program tests use it). Keys may be written "HKCU\Software\...", "HKEY_CURRENT_USER\Software\..."
// or plainly "Software\..."; all three name the same key.
#include "platform/registry/Registry.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <optional>

namespace {

// Writes the text's UTF-8 bytes straight to stdout and then a newline, so the output does not
// depend on the locale's encoding.
void printLine(const QString& s)
{
    const QByteArray b = s.toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
    std::fputc('\n', stdout);
}

// Prints the message to stderr after the "pivora-reg:" prefix and ends the process with the code,
// 1 by default; because it never returns, a switch case that calls it needs no break.
[[noreturn]] void fail(const QString& s, int code = 1)
{
    std::fprintf(stderr, "pivora-reg: %s\n", s.toUtf8().constData());
    std::exit(code);
}

// Exit code 2 marks a wrong command line, apart from the 1 that fail() gives for other failures.
[[noreturn]] void usage()
{
    std::fputs("usage: pivora-reg get KEY VALUE\n"
               "       pivora-reg set KEY VALUE DATA\n"
               "       pivora-reg set-dword KEY VALUE N\n"
               "       pivora-reg delete KEY [VALUE]\n"
               "       pivora-reg list [KEY]\n"
               "KEY is HKCU\\Software\\..., HKEY_CURRENT_USER\\Software\\... or Software\\...\n",
               stderr);
    std::exit(2);
}

// The key as an absolute path below HKEY_CURRENT_USER.
QString normalisedKey(QString key)
{
    // The root names match without regard to case: "hkcu" alone gives "\", and "HKCU\Software\X"
    // gives "\Software\X" because the root's length is cut off and the backslash stays; a key
    // given this way is returned here, before the splitPath check below.
    for (const QString& root : {QStringLiteral("HKEY_CURRENT_USER"), QStringLiteral("HKCU")}) {
        if (key.compare(root, Qt::CaseInsensitive) == 0)
            return QStringLiteral("\\");
        if (key.startsWith(root + QLatin1Char('\\'), Qt::CaseInsensitive))
            return key.mid(root.size());
    }
    // A bare "Software\X" gets its leading backslash and is then checked by splitPath; a key that
    // check rejects ends the program with code 1.
    if (!key.startsWith(QLatin1Char('\\')))
        key.prepend(QLatin1Char('\\'));
    if (!plat::Registry::splitPath(key))
        fail(QStringLiteral("'%1' is not a valid key name (empty parts or control characters)").arg(key));
    return key;
}

// "0x" in any case starts a hex number of at most 0xffffffff, and "0x" with nothing after it is
// refused; a decimal number may run from -2147483648 to 4294967295, and a negative one keeps its
// 32-bit two's-complement bits, so "-1" gives 0xffffffff.
std::optional<uint32_t> parseDWord(const QString& s)
{
    bool ok = false;
    if (s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        const qulonglong v = s.mid(2).toULongLong(&ok, 16);
        return ok && v <= 0xffffffffULL ? std::optional<uint32_t>(uint32_t(v)) : std::nullopt;
    }
    const qlonglong v = s.toLongLong(&ok, 10);
    if (!ok || v < -2147483648LL || v > 4294967295LL)
        return std::nullopt;
    return uint32_t(v);
}

// A backslash or double quote gets a backslash before it, and a newline becomes the two characters
// \n, so a"b is printed as "a\"b" and each list entry stays on one line.
QString quoted(const QString& s)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : s) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            out += QLatin1Char('\\');
        if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else
            out += c;
    }
    return out + QLatin1Char('"');
}

// The command must come with its exact number of arguments; any other count, or an unknown
// command, reaches usage() at the end and exits with code 2.
int run(const QStringList& args)
{
    if (args.isEmpty())
        usage();
    const QString cmd = args[0];
    plat::Registry reg;

    if (cmd == QLatin1String("get") && args.size() == 3) {
        const QString key = normalisedKey(args[1]);
        if (!reg.openKeyReadOnly(key))
            fail(QStringLiteral("key '%1' does not exist").arg(args[1]));
        // A DWORD is printed in decimal and binary data as comma-joined hex bytes, so the bytes 01
        // FF print as 01,ff.
        switch (reg.valueType(args[2])) {
        case plat::ValueType::None: fail(QStringLiteral("value '%1' does not exist in '%2'").arg(args[2], args[1]));
        case plat::ValueType::String: printLine(*reg.stringValue(args[2])); break;
        case plat::ValueType::DWord: printLine(QString::number(*reg.dwordValue(args[2]))); break;
        case plat::ValueType::Binary: printLine(QString::fromLatin1(reg.binaryValue(args[2])->toHex(','))); break;
        }
        return 0;
    }
    if ((cmd == QLatin1String("set") || cmd == QLatin1String("set-dword")) && args.size() == 4) {
        const QString key = normalisedKey(args[1]);
        // The value name and the number are checked before the key is opened, so bad input ends
        // the program before the registry is touched.
        if (!plat::Hive::validValueName(args[2]))
            fail(QStringLiteral("'%1' is not a valid value name").arg(args[2]));
        std::optional<uint32_t> n;
        // n is only ever set for set-dword, so a plain set stores even "0x10" as a string.
        if (cmd == QLatin1String("set-dword") && !(n = parseDWord(args[3])))
            fail(QStringLiteral("'%1' is not a valid integer value").arg(args[3]));
        if (!reg.openKey(key, true))
            fail(QStringLiteral("cannot open key '%1'").arg(args[1]));
        if (n)
            reg.writeDWord(args[2], *n);
        else
            reg.writeString(args[2], args[3]);
        return 0;
    }
    if (cmd == QLatin1String("delete") && (args.size() == 2 || args.size() == 3)) {
        const QString key = normalisedKey(args[1]);
        // With no value name the whole key is deleted; the root "\" that HKCU alone normalises to
        // is refused.
        if (args.size() == 2) {
            if (key == QLatin1String("\\"))
                fail(QStringLiteral("the root key cannot be deleted"));
            if (!reg.deleteKey(key))
                fail(QStringLiteral("key '%1' does not exist").arg(args[1]));
            return 0;
        }
        if (!reg.openKey(key, false))
            fail(QStringLiteral("key '%1' does not exist").arg(args[1]));
        if (!reg.deleteValue(args[2]))
            fail(QStringLiteral("value '%1' does not exist in '%2'").arg(args[2], args[1]));
        return 0;
    }
    if (cmd == QLatin1String("list") && args.size() <= 2) {
        // With no key argument the root is listed.
        const QString key = args.size() == 2 ? normalisedKey(args[1]) : QStringLiteral("\\");
        if (!reg.openKeyReadOnly(key))
            fail(QStringLiteral("key '%1' does not exist").arg(args.value(1)));
        // Subkeys come first, each with a trailing backslash, and then the values; a DWORD is
        // shown as eight zero-padded hex digits, so 255 lists as dword:000000ff.
        for (const QString& sub : reg.subKeyNames())
            printLine(sub + QLatin1Char('\\'));
        for (const QString& name : reg.valueNames()) {
            switch (reg.valueType(name)) {
            case plat::ValueType::String: printLine(quoted(name) + QLatin1Char('=') + quoted(*reg.stringValue(name))); break;
            case plat::ValueType::DWord: printLine(quoted(name) + QStringLiteral("=dword:%1").arg(uint(*reg.dwordValue(name)), 8, 16, QLatin1Char('0'))); break;
            case plat::ValueType::Binary:
                printLine(quoted(name) + QStringLiteral("=hex:") + QString::fromLatin1(reg.binaryValue(name)->toHex(',')));
                break;
            case plat::ValueType::None: break;
            }
        }
        return 0;
    }
    usage();
}

} // namespace

// The program name is dropped from the arguments; a RegistryError becomes a failure with exit code
// 1 whose text is the error's message, followed by ": " and its detail when there is one.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    try {
        return run(args);
    } catch (const plat::RegistryError& e) {
        fail(e.detail().isEmpty() ? e.message() : e.message() + QStringLiteral(": ") + e.detail());
    }
}
