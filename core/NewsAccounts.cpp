/*
 * Stores news accounts as one registry subkey per server under kNewsKey, with the server name
 * checked before it is joined into any key path. ReadNewsAccounts lists the subkeys and fills the
 * list through ReadNewsAccount, which supplies a default for each missing value; WriteNewsAccounts
 * writes each listed account back with its password encrypted. StoreNewsPlainLogin and
 * DeleteNewsAccountKey each touch a single server's key.
 */
#include "core/NewsAccounts.h"

#include "core/StoredPasswords.h"
#include "platform/net/NntpClient.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryStore.h"

namespace {

// The server name becomes the last part of the path, which is why every caller checks it with
// IsValidNewsServerName first.
QString accountKey(const QString& server)
{
    return kNewsKey + QLatin1Char('\\') + server;
}

bool isAsciiAlnum(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

} // namespace

bool IsValidNewsServerName(const QString& Name)
{
    // Host-name rules: at most 253 characters, dot-separated labels of 1 to 63 ASCII letters,
    // digits or hyphens, none starting or ending with a hyphen. "news-1.local" passes; "a..b" and
    // "-x.org" fail; no backslash can ever get through.
    if (Name.isEmpty() || Name.size() > 253)
        return false;
    for (const QStringView label : QStringView(Name).split(QLatin1Char('.'))) {
        if (label.isEmpty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-')
            return false;
        for (QChar c : label)
            if (!isAsciiAlnum(c) && c != u'-')
                return false;
    }
    return true;
}

bool NewsAccountUsesTls(bool Secure, int32_t Port)
{
    return Secure || Port == plat::kNntpsPort;
}

void StoreNewsPlainLogin(const QString& Server, int32_t Answer)
{
    plat::Registry reg;
    // An invalid name, or a key that fails to open, writes nothing.
    if (IsValidNewsServerName(Server) && reg.openKey(accountKey(Server), false))
        reg.writeDWord(QStringLiteral("PlainLogin"), uint32_t(Answer));
}

QString NewsGroupsFile(const QString& InstallFolder, const QString& Server)
{
    // InstallFolder is joined as given, so it needs its trailing separator: "/opt/app/" and "srv"
    // give "/opt/app/news/newsgroups/srv.list".
    return InstallFolder + QStringLiteral("news/newsgroups/") + Server + QStringLiteral(".list");
}

std::unique_ptr<TNewsConf> ReadNewsAccount(const QString& Server, const QString& InstallFolder)
{
    if (!IsValidNewsServerName(Server))
        return nullptr;
    plat::Registry reg;
    if (!reg.openKeyReadOnly(accountKey(Server)))
        return nullptr;
    auto conf = std::make_unique<TNewsConf>();
    conf->Server = Server;
    // Each missing value takes a default: channels 1, port 119, overwrite on, secure and
    // authentication off, and the newsgroups file under the install folder.
    conf->User = reg.stringValue(QStringLiteral("User")).value_or(kLogonNamePlaceholder);
    conf->Password = DecryptString(reg.stringValue(QStringLiteral("Password")).value_or(QString()), PasswordKeyString());
    conf->Authentication = reg.dwordValue(QStringLiteral("Authentication")).value_or(0) != 0;
    conf->Channels = int32_t(reg.dwordValue(QStringLiteral("Channels")).value_or(1));
    conf->Port = int32_t(reg.dwordValue(QStringLiteral("Port")).value_or(119));
    conf->NewsGroups = reg.stringValue(QStringLiteral("Newsgroups")).value_or(NewsGroupsFile(InstallFolder, Server));
    // The unsigned all-ones default reads back as -1.
    conf->Subscribed = int32_t(reg.dwordValue(QStringLiteral("Subscribed")).value_or(uint32_t(-1)));
    conf->Overwrite = reg.dwordValue(QStringLiteral("Overwrite")).value_or(1) != 0;
    conf->Secure = reg.dwordValue(QStringLiteral("Secure")).value_or(0) != 0;
    const uint32_t plain = reg.dwordValue(QStringLiteral("PlainLogin")).value_or(TNewsConf::PlainLoginUnasked);
    // Any stored value other than allowed or refused counts as not yet asked.
    conf->PlainLogin = plain == TNewsConf::PlainLoginAllowed || plain == TNewsConf::PlainLoginRefused
        ? int32_t(plain) : int32_t(TNewsConf::PlainLoginUnasked);
    return conf;
}

void ReadNewsAccounts(NewsAccountList& Accounts, const QString& InstallFolder,
                      const std::function<void(const QString& Name, bool Added)>& OnRead)
{
    plat::Registry reg;
    if (!reg.openKeyReadOnly(kNewsKey))
        return;
    const QStringList names = reg.subKeyNames();
    // The key is closed before the loop because each ReadNewsAccount opens its own Registry.
    reg.closeKey();
    for (const QString& name : names) {
        auto conf = ReadNewsAccount(name, InstallFolder);
        if (!conf)
            continue;
        // The list is not cleared first, so a name it already holds reports false and the newly
        // read account is dropped.
        const bool added = Accounts.Add(name, std::move(conf));
        if (OnRead)
            OnRead(name, added);
    }
}

void WriteNewsAccounts(const NewsAccountList& Accounts, int32_t Subscribed)
{
    const QString key = PasswordKeyString();
    plat::RegistryStore::Batch batch;
    plat::Registry reg;
    for (int i = 0; i < Accounts.Count(); ++i) {
        const QString& name = Accounts.Name(i);
        // Accounts whose names fail the check or whose key cannot be opened are skipped without a
        // report; keys of servers missing from the list are not removed here.
        if (!IsValidNewsServerName(name) || !reg.openKey(accountKey(name), true))
            continue;
        const TNewsConf& conf = Accounts.Account(i);
        reg.writeString(QStringLiteral("User"), conf.User);
        reg.writeDWord(QStringLiteral("Authentication"), conf.Authentication ? 1 : 0);
        reg.writeDWord(QStringLiteral("Channels"), uint32_t(conf.Channels));
        reg.writeDWord(QStringLiteral("Port"), uint32_t(conf.Port));
        reg.writeString(QStringLiteral("NewsGroups"), conf.NewsGroups);
        // Every account gets the same Subscribed value, the one passed in.
        reg.writeDWord(QStringLiteral("Subscribed"), uint32_t(Subscribed));
        reg.writeString(QStringLiteral("Password"), EncryptString(conf.Password, key));
        reg.writeDWord(QStringLiteral("Overwrite"), conf.Overwrite ? 1 : 0);
        // Written once they differ from what an account without them reads as, so a stored account
        // that never used them stays as it was.
        if (conf.Secure || reg.valueExists(QStringLiteral("Secure")))
            reg.writeDWord(QStringLiteral("Secure"), conf.Secure ? 1 : 0);
        if (conf.PlainLogin != TNewsConf::PlainLoginUnasked || reg.valueExists(QStringLiteral("PlainLogin")))
            reg.writeDWord(QStringLiteral("PlainLogin"), uint32_t(conf.PlainLogin));
        reg.closeKey();
    }
}

bool DeleteNewsAccountKey(const QString& Server)
{
    // An invalid name gives false without touching the registry; otherwise the result is what
    // deleteKey reports.
    if (!IsValidNewsServerName(Server))
        return false;
    plat::Registry reg;
    return reg.deleteKey(accountKey(Server));
}
