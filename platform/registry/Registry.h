#pragma once
// One open key of the settings store (a tree of keys holding named values), used like this:
//
//     plat::Registry reg;
//     if (reg.openKey("Software\\Pivora\\Preferences\\Mail", false))
//         name = reg.readString("ServerName");
//
// Key paths: "\Software\Pivora" and "Software\Pivora" name the same key when no key is open; with a
// key open, a path without the leading "\" is relative to it. One trailing "\" is allowed. Names
// are matched without regard to case and keep the case they were created with. A path with an
// empty component, a control character or an over-long name is refused (openKey gives false);
// "." and ".." are literal names, never resolved.
//
// Reads: readString gives "" for a missing value, readInteger/readBool raise "Failed to get data
// for '%s'"; both raise "Invalid data type for '%s'" for a value of another type. stringValue and
// dwordValue give nullopt for missing and mistyped alike (the preferences' "mistyped = missing").
// Writes raise "Failed to set data for '%s'" when no writable key is open or the file cannot be
// written. A damaged file makes every operation raise a RegistryError that names it.
#include "platform/registry/Hive.h"
#include "platform/registry/RegistryError.h"
#include "platform/registry/RegistryStore.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace plat {

class Registry {
public:
    explicit Registry(RegistryStore& store = RegistryStore::instance());

    bool openKey(const QString& key, bool canCreate);
    bool openKeyReadOnly(const QString& key);
    void closeKey();
    bool hasOpenKey() const { return m_current.has_value(); }
    // The open key's path as "Software\Pivora\..." in the case it was opened with ("" = none).
    QString currentPath() const;

    bool keyExists(const QString& key) const;
    bool createKey(const QString& key);
    bool deleteKey(const QString& key);    // with everything below it; false when absent

    bool valueExists(const QString& name) const;
    ValueType valueType(const QString& name) const;   // None when missing
    QString readString(const QString& name) const;
    int32_t readInteger(const QString& name) const;
    bool readBool(const QString& name) const;         // non-zero = true
    std::optional<QString> stringValue(const QString& name) const;
    std::optional<uint32_t> dwordValue(const QString& name) const;
    std::optional<QByteArray> binaryValue(const QString& name) const;

    void writeString(const QString& name, const QString& value);
    void writeInteger(const QString& name, int32_t value);
    void writeDWord(const QString& name, uint32_t value);
    void writeBool(const QString& name, bool value);
    void writeBinary(const QString& name, const QByteArray& value);
    bool deleteValue(const QString& name);

    QStringList subKeyNames() const;     // sorted without regard to case
    QStringList valueNames() const;      // in creation order
    bool hasSubKeys() const;

    // Splits a key path into its components; nullopt for a refused path. absolute tells whether it
    // started with "\". "" and "\" are the root.
    static std::optional<QStringList> splitPath(const QString& key, bool* absolute = nullptr);

private:
    std::optional<QStringList> resolve(const QString& key) const;
    std::optional<RegValue> value(const QString& name) const;
    void write(const QString& name, const RegValue& v);

    RegistryStore& m_store;
    std::optional<QStringList> m_current;
    bool m_readOnly = false;
};

} // namespace plat
