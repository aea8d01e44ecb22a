/*
 * Tells what the WParam of each NT_ code holds and copies a carried text into a QString. Codes not
 * listed come out as Unknown and give no text.
 */
#include "usenet/NewsThreadMessages.h"

NtArg NtArgKind(int code)
{
    switch (code) {
    case NT_TRANSFERBEGIN: case NT_TRANSFEREND: case NT_ALREADYPOSTED:
    case NT_DOWNLOADSTART:
    case NT_SKIPARTICLESHOW: case NT_SKIPARTICLEHIDE: case NT_SKIPARTICLEON: case NT_SKIPGROUPON:
    case NT_SKIPGROUPSHOW: case NT_SKIPGROUPHIDE:
        return NtArg::None;
    case NT_LISTCOUNT: case NT_WORK: case NT_SHOWBYTES: case NT_PROGRESSMAX: case NT_PROGRESSPOS:
    case NT_OVERALLPOS: case NT_OVERALLMAX: case NT_ARTICLESIZE:
        return NtArg::Number;
    case NT_FILESENT: case NT_UPLOADSTATUS:
        return NtArg::WideText;
    case NT_CONNECTION: case NT_POSTERROR: case NT_LISTLINE: case NT_SOCKETERROR: case NT_BYTES:
    case NT_FILEWRITTEN: case NT_ARTICLENAME: case NT_ARTICLECOUNT: case NT_GROUP:
    case NT_NOATTACHMENT: case NT_PROGRESSRESET: case NT_STATUS: case NT_ATTACHMENTCOUNT:
    case NT_FILEEXISTS: case NT_FILENAME: case NT_UNKNOWNEXT: case NT_ARTICLEFROM:
    case NT_POSTDONE: case NT_DOWNLOADDONE: case NT_CONNECTFAILED: case NT_FILEDAMAGED:
    case NT_NOTFETCHED: case NT_LISTDONE:
        return NtArg::Text;
    default:
        return NtArg::Unknown;
    }
}

QString NtText(int code, intptr_t wParam)
{
    // A zero WParam gives an empty string for every code, which covers the done and failure codes
    // sent without a reason.
    if (wParam == 0)
        return {};
    switch (NtArgKind(code)) {
    case NtArg::Text:
        // Read up to the terminating NUL as UTF-8. Number, None and Unknown codes fall to the
        // default and are never read as pointers.
        return QString::fromUtf8(reinterpret_cast<const char*>(wParam));
    case NtArg::WideText:
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(wParam));
    default:
        return {};
    }
}
