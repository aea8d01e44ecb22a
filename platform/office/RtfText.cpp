#include "platform/office/RtfText.h"

#include <QStringDecoder>

#include <algorithm>
#include <vector>

namespace plat {

namespace {

// Groups deeper than this are not pushed, which bounds memory; a closing brace at that depth
// restores the state of an outer group.
constexpr int kMaxDepth = 64;

struct State {
    bool bold = false, italic = false, underline = false;
    bool skip = false;   // inside a destination that holds no text
    int ucSkip = 1;      // characters after \uN that stand in for it
};

bool isSkippedDestination(const QByteArray& word)
{
    static const char* const skipped[] = {"fonttbl", "colortbl", "stylesheet", "info", "pict", "object",
                                          "header", "footer", "footnote", "listtable", "listoverridetable",
                                          "generator", "themedata", "datastore", "xmlnstbl", "rsidtbl"};
    for (const char* s : skipped)
        if (word == s)
            return true;
    return false;
}

} // namespace

QString rtfToHtml(const QByteArray& rtf)
{
    QString html;
    QString run;             // text of the current formatting
    std::vector<State> stack;
    State st;
    int pendingSkip = 0;     // stand-in characters after a \uN still to drop
    auto decoder = QStringDecoder("Windows-1252");
    // Wraps the run with bold outermost: bold italic "a<b" gives <b><i>a&lt;b</i></b>, because
    // escaping happens before the tags are added.
    const auto flush = [&] {
        if (run.isEmpty())
            return;
        QString text = run.toHtmlEscaped();
        if (st.underline)
            text = QStringLiteral("<u>") + text + QStringLiteral("</u>");
        if (st.italic)
            text = QStringLiteral("<i>") + text + QStringLiteral("</i>");
        if (st.bold)
            text = QStringLiteral("<b>") + text + QStringLiteral("</b>");
        html += text;
        run.clear();
    };
    const auto add = [&](const QString& text) {
        if (st.skip)
            return;
        if (pendingSkip > 0) {
            --pendingSkip;
            return;
        }
        run += text;
    };
    // Flushing before a real change keeps each run in one formatting; repeating a setting already
    // in force lets the run keep growing.
    const auto setFormat = [&](bool State::*field, bool on) {
        if (st.*field != on) {
            flush();
            st.*field = on;
        }
    };
    const qsizetype n = rtf.size();
    bool starDestination = false;
    for (qsizetype i = 0; i < n;) {
        const char c = rtf[i];
        if (c == '{') {
            flush();
            if (int(stack.size()) < kMaxDepth)
                stack.push_back(st);
            ++i;
            continue;
        }
        if (c == '}') {
            flush();
            if (!stack.empty()) {
                st = stack.back();
                stack.pop_back();
            }
            ++i;
            continue;
        }
        if (c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (c != '\\') {
            // Plain bytes, Windows-1252.
            qsizetype j = i;
            // Plain text runs to the next backslash, brace or line end. Raw CR and LF are ignored,
            // so breaks come only from \par, \line or an escaped line end.
            while (j < n && rtf[j] != '\\' && rtf[j] != '{' && rtf[j] != '}' && rtf[j] != '\r' && rtf[j] != '\n')
                ++j;
            const QString text = decoder.decode(rtf.mid(i, j - i));
            for (QChar ch : text)
                add(QString(ch));
            i = j;
            continue;
        }
        // A control word or symbol.
        ++i;
        if (i >= n)
            break;
        const char s = rtf[i];
        if (!((s >= 'a' && s <= 'z') || (s >= 'A' && s <= 'Z'))) {
            ++i;
            switch (s) {
            case '\\': case '{': case '}': add(QString(QLatin1Char(s))); break;
            case '~': add(QString(QChar(0xa0))); break;
            case '-': break;
            case '_': add(QString(QChar(0x2011))); break;
            // This continue goes on to the next byte of the outer loop and skips the reset below,
            // so the flag reaches the control word that follows.
            case '*': starDestination = true; continue;
            case '\'': {
                const QByteArray hex = rtf.mid(i, 2);
                bool ok = false;
                const int v = hex.toInt(&ok, 16);
                // Both hex digits must be present; otherwise nothing is added and the digits are
                // read as plain text.
                if (ok && hex.size() == 2) {
                    add(decoder.decode(QByteArray(1, char(v))));
                    i += 2;
                }
                break;
            }
            case '\n': case '\r': add(QStringLiteral("\n")); break;
            default: break;
            }
            starDestination = false;
            continue;
        }
        qsizetype j = i;
        while (j < n && ((rtf[j] >= 'a' && rtf[j] <= 'z') || (rtf[j] >= 'A' && rtf[j] <= 'Z')) && j - i < 32)
            ++j;
        const QByteArray word = rtf.mid(i, j - i);
        while (j < n && ((rtf[j] >= 'a' && rtf[j] <= 'z') || (rtf[j] >= 'A' && rtf[j] <= 'Z')))
            ++j;   // an over-long word is dropped whole
        bool hasParam = false;
        long long param = 0;
        const bool negative = j < n && rtf[j] == '-';
        qsizetype k = negative ? j + 1 : j;
        while (k < n && rtf[k] >= '0' && rtf[k] <= '9') {
            if (param < 100000000)
                param = param * 10 + (rtf[k] - '0');
            hasParam = true;
            ++k;
        }
        if (hasParam)
            j = k;
        if (negative && hasParam)
            param = -param;
        // One space after a control word is its delimiter, not text.
        if (j < n && rtf[j] == ' ')
            ++j;
        i = j;
        // Skipping lasts until the closing brace of the group restores the saved state, so
        // {\fonttbl ...} outputs nothing.
        if (starDestination || isSkippedDestination(word)) {
            flush();
            st.skip = true;
            starDestination = false;
            continue;
        }
        const bool on = !hasParam || param != 0;
        if (word == "par" || word == "line") {
            add(QStringLiteral("\n"));
        } else if (word == "tab") {
            add(QStringLiteral("\t"));
        } else if (word == "b") {
            setFormat(&State::bold, on);
        } else if (word == "i") {
            setFormat(&State::italic, on);
        } else if (word == "ul") {
            setFormat(&State::underline, on);
        } else if (word == "ulnone") {
            setFormat(&State::underline, false);
        } else if (word == "plain") {
            setFormat(&State::bold, false);
            setFormat(&State::italic, false);
            setFormat(&State::underline, false);
        } else if (word == "uc" && hasParam) {
            st.ucSkip = int(std::clamp<long long>(param, 0, 8));
        } else if (word == "u" && hasParam) {
            long long code = param < 0 ? param + 65536 : param;
            if (code > 0 && code < 0x10000 && !(code >= 0xd800 && code < 0xe000)) {
                add(QString(QChar(char16_t(code))));
                pendingSkip = st.skip ? 0 : st.ucSkip;
            }
        } else if (word == "emdash") {
            add(QString(QChar(0x2014)));
        } else if (word == "endash") {
            add(QString(QChar(0x2013)));
        } else if (word == "bullet") {
            add(QString(QChar(0x2022)));
        }
    }
    flush();
    // Done after escaping, which leaves newlines untouched; tabs stay literal.
    html.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return html;
}

} // namespace plat
