#pragma once
// A window for the news transfer thread's reports: it records every WM_NEWSTHREAD it is sent, except
// the codes it is told to leave out, and answers each at once.
#include "platform/messages/MessageTarget.h"
#include "usenet/NewsThreadMessages.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

namespace testsupport {

struct NewsReport {
    int code;
    QString text;
    intptr_t number;   // the argument of a code that carries a number, else 0
};

class NewsWindow {
public:
    explicit NewsWindow(std::initializer_list<int> LeftOut = {})
        : leftOut(LeftOut)
        , target([this](uint32_t msg, intptr_t w, intptr_t l) {
            const int code = static_cast<int>(l);
            if (msg == WM_NEWSTHREAD && std::find(leftOut.begin(), leftOut.end(), code) == leftOut.end()) {
                reports.push_back({code, NtText(code, w), NtArgKind(code) == NtArg::Number ? w : 0});
                if (onReport)
                    onReport(reports.back());
            }
            return intptr_t{0};
        })
    {
    }
    std::vector<int> codes() const
    {
        std::vector<int> c;
        for (const auto& r : reports)
            c.push_back(r.code);
        return c;
    }
    std::vector<NewsReport> of(int code) const
    {
        std::vector<NewsReport> r;
        for (const auto& x : reports)
            if (x.code == code)
                r.push_back(x);
        return r;
    }
    std::vector<QString> texts(int code) const
    {
        std::vector<QString> t;
        for (const auto& r : of(code))
            t.push_back(r.text);
        return t;
    }
    // "code argument" for each report, the argument as its number or its text.
    std::vector<QString> lines() const
    {
        std::vector<QString> out;
        for (const auto& r : reports)
            out.push_back(QString::number(r.code) + " " + (NtArgKind(r.code) == NtArg::Number ? QString::number(r.number) : r.text));
        return out;
    }

    std::vector<int> leftOut;
    plat::MessageTarget target;
    std::vector<NewsReport> reports;
    std::function<void(const NewsReport&)> onReport;
};

} // namespace testsupport
