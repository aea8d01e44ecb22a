#pragma once
// WM_NEWSTHREAD: the one message the news transfer thread reports with. LParam holds an NT_ code,
// WParam an integer, a UTF-8 text (const char*) or, for NT_FILESENT and NT_UPLOADSTATUS, a UTF-16
// text (const char16_t*). Texts belong to the sender and are valid only during the call: a receiver
// that keeps one copies it (NtText does).
#include "platform/messages/Messages.h"

#include <QString>

#include <cstdint>

constexpr uint32_t WM_NEWSTHREAD = plat::WM_USER + 11;

constexpr int NT_TRANSFERBEGIN = 1032;
constexpr int NT_TRANSFEREND = 1033;
constexpr int NT_CONNECTION = 1036;
constexpr int NT_POSTERROR = 1038;
constexpr int NT_POSTDONE = 1039;
constexpr int NT_FILESENT = 1040;
constexpr int NT_ALREADYPOSTED = 1041;
constexpr int NT_LISTCOUNT = 1042;
constexpr int NT_LISTLINE = 1043;
constexpr int NT_SOCKETERROR = 1044;
constexpr int NT_BYTES = 1045;
constexpr int NT_LISTDONE = 1049;
constexpr int NT_CONNECTFAILED = 1050;
constexpr int NT_FILEWRITTEN = 1051;
constexpr int NT_DOWNLOADSTART = 1052;
constexpr int NT_DOWNLOADDONE = 1054;
constexpr int NT_ARTICLENAME = 1055;
constexpr int NT_ARTICLECOUNT = 1057;
constexpr int NT_GROUP = 1058;
constexpr int NT_NOATTACHMENT = 1061;
constexpr int NT_ARTICLESIZE = 1062;
constexpr int NT_PROGRESSRESET = 1064;
constexpr int NT_STATUS = 1065;
constexpr int NT_ATTACHMENTCOUNT = 1066;
constexpr int NT_FILEEXISTS = 1067;
constexpr int NT_WORK = 1068;
constexpr int NT_SHOWBYTES = 1069;
constexpr int NT_PROGRESSMAX = 1070;
constexpr int NT_PROGRESSPOS = 1071;
constexpr int NT_FILENAME = 1072;
constexpr int NT_OVERALLPOS = 1073;
constexpr int NT_OVERALLMAX = 1074;
constexpr int NT_SKIPARTICLESHOW = 1075;
constexpr int NT_SKIPARTICLEHIDE = 1076;
constexpr int NT_UNKNOWNEXT = 1077;
constexpr int NT_UPLOADSTATUS = 1078;
constexpr int NT_SKIPARTICLEON = 1079;
constexpr int NT_ARTICLEFROM = 1080;
constexpr int NT_SKIPGROUPON = 1082;
constexpr int NT_SKIPGROUPSHOW = 1083;
constexpr int NT_SKIPGROUPHIDE = 1084;
// A decoded file that is incomplete or damaged: the line the download tab shows for it.
constexpr int NT_FILEDAMAGED = 1085;
// A set or single article given up (the connection lost, another failure), not recorded, so the
// next run fetches it: the line the download tab shows for it.
constexpr int NT_NOTFETCHED = 1086;

// NT_POSTDONE, NT_DOWNLOADDONE, NT_LISTDONE and NT_CONNECTFAILED may carry a text (else 0): why the
// job failed, why the connection could not be made.

// NT_LISTLINE carries up to this many lines of the LIST reply, joined by '\n' (a reply line never
// holds one), in the server's order.
constexpr int kListLinesPerReport = 1000;

// What an NT_ code's WParam holds.
enum class NtArg { None, Number, Text, WideText, Unknown };
NtArg NtArgKind(int code);

// Only these move a gauge or a counter with a plain number, so a worker may thin them out.
inline bool NtIsProgress(int code)
{
    return code == NT_WORK || code == NT_PROGRESSPOS || code == NT_OVERALLPOS;
}

// A receiver's copy of the text a WM_NEWSTHREAD carries (empty for codes without a text).
QString NtText(int code, intptr_t wParam);
