#pragma once
// The news-server accounts in the registry: one subkey of the News key per server, named after the
// server, with eight values, and beside them "Secure" (implicit TLS) and "PlainLogin" (the answer to
// the plain-connection password question); an account stored without those two reads as before:
// plain unless on port 563, and not yet asked. The password is stored scrambled (StoredPasswords.h).
//
// A server name becomes a registry key name and part of file names (the server's group-list files
// in the news folder), so only host names are accepted: letters, digits, '-' and '.', labels of
// 1 to 63 characters that neither start nor end with '-', at most 253 characters, no port. That
// keeps out separators, "..", blanks, control characters and the placeholder's "<", so a name can
// never make nested keys or point outside the news folder. Stored subkeys whose names fail the rule
// (a hand-edited file) are left alone and not read.
#include "core/NewsAccountList.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

inline const QString kNewsKey = QStringLiteral("\\Software\\Pivora\\Preferences\\News");
inline const QString kLogonNamePlaceholder = QStringLiteral("<logon name>");

bool IsValidNewsServerName(const QString& Name);

// Whether a connection to the account is TLS: its secure choice, or the NNTPS port 563.
bool NewsAccountUsesTls(bool Secure, int32_t Port);

// Stores the plain-connection answer in the account's subkey at once (when the subkey exists), so
// it holds even when the preferences are not saved.
void StoreNewsPlainLogin(const QString& Server, int32_t Answer);

// The group-list file of a server: installation folder + "news/newsgroups/" + server + ".list".
QString NewsGroupsFile(const QString& InstallFolder, const QString& Server);

// The account stored under Server, with the defaults for missing values; nullptr when the name is
// refused or no such subkey exists.
std::unique_ptr<TNewsConf> ReadNewsAccount(const QString& Server, const QString& InstallFolder);

// Reads every stored account in the order of the subkeys. Each account read is reported to
// OnRead (may be empty) with whether it was new: names already in Accounts keep their account.
void ReadNewsAccounts(NewsAccountList& Accounts, const QString& InstallFolder,
                      const std::function<void(const QString& Name, bool Added)>& OnRead = {});

// Writes every account, each with the same Subscribed index, in one registry write. A subkey that
// cannot be opened is skipped. Throws plat::RegistryError when the registry file cannot be written.
void WriteNewsAccounts(const NewsAccountList& Accounts, int32_t Subscribed);

// Deletes the account's subkey with everything below it; false when there was none (or the name is
// refused, in which case nothing is touched).
bool DeleteNewsAccountKey(const QString& Server);
