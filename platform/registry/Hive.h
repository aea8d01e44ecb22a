#pragma once
// The in-memory tree of one registry file and its text form.
//
// The text is REGEDIT4-like so a person can read and mend it:
//
//     REGEDIT4
//
//     [HKEY_CURRENT_USER\Software\Pivora]
//     "Path"="/home/me/.local/opt/pivora/"
//     "Count"=dword:00000019
//     "Blob"=hex:01,ff
//
// Every key has its own section (also keys without values, so created keys survive), keys are
// written sorted without regard to case, values in the order they were created. Strings escape
// \\ \" \n \r \t and other control characters as \xHH. The parser is strict: anything it does not
// understand is refused with the line number instead of being skipped, so a damaged file is never
// mistaken for a smaller one and overwritten.
//
// Names are matched without regard to case and stored with the case they were created with.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace plat {

enum class ValueType { None, String, DWord, Binary };

struct RegValue {
    ValueType type = ValueType::None;
    QString text;
    uint32_t dword = 0;
    QByteArray binary;

    static RegValue string(const QString& s) { return {ValueType::String, s, 0, {}}; }
    static RegValue fromDWord(uint32_t v) { return {ValueType::DWord, {}, v, {}}; }
    static RegValue fromBinary(const QByteArray& b) { return {ValueType::Binary, {}, 0, b}; }
    bool operator==(const RegValue&) const = default;
};

// A file the parser refuses; line is 1-based (0 when the whole file is at fault).
class HiveFormatError : public std::runtime_error {
public:
    HiveFormatError(int line, const QString& reason);
    int line() const { return m_line; }
    QString reason() const { return m_reason; }

private:
    int m_line;
    QString m_reason;
};

class Hive {
public:
    static constexpr int kMaxDepth = 64;           // key components below the root
    static constexpr int kMaxKeyNameLength = 255;
    static constexpr int kMaxValueNameLength = 16383;
    static constexpr qsizetype kMaxFileSize = 64 * 1024 * 1024;
    static inline const QString kRootName = QStringLiteral("HKEY_CURRENT_USER");

    struct Key {
        QString name;                                           // as created
        std::map<QString, std::unique_ptr<Key>> subkeys;        // by case-folded name
        std::vector<std::pair<QString, RegValue>> values;       // in creation order

        Key* subkey(const QString& name) const;
        const RegValue* value(const QString& name) const;
        void setValue(const QString& name, const RegValue& v);   // keeps an existing name's case
        bool removeValue(const QString& name);
        QStringList subkeyNames() const;
        QStringList valueNames() const;
    };

    Hive();
    Hive(Hive&&) noexcept = default;
    Hive& operator=(Hive&&) noexcept = default;

    // Throws HiveFormatError for anything but a well-formed file. An empty text is an empty hive.
    static Hive parse(const QByteArray& text);
    QByteArray serialize() const;

    Key& root() { return *m_root; }
    const Key& root() const { return *m_root; }
    Key* find(const QStringList& path) const;       // nullptr when absent
    Key& create(const QStringList& path);           // creates missing keys on the way
    bool remove(const QStringList& path);           // the key and all below it; never the root

    // A key name component: not empty, no "\", no control characters, at most 255 characters.
    // "." and ".." are ordinary names here; nothing resolves them.
    static bool validKeyName(const QString& name);
    static bool validValueName(const QString& name);
    static QString fold(const QString& name) { return name.toCaseFolded(); }

private:
    std::unique_ptr<Key> m_root;
};

} // namespace plat
