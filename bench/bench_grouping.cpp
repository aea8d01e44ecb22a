// The download job's header phase at scale: synthetic overview lines (realistic subjects, about 20 %
// parts of multi-part posts, a quarter of those in sets with a part missing) go through the
// overview parse, the history filter (a real history store holding 200,000 message-ids, half of
// them among the lines) and the grouping with member removal, in the job's own thread, reporting
// to a window that counts what it is sent.
// Memory: the job's own increase is the process's peak resident size (VmHWM) less its resident
// size just before Start, once the synthetic lines and the history store are made, freed heap
// given back (malloc_trim) and the peak reset to the resident size (clear_refs). The bench's own
// lines (about 240 B each) stay resident throughout and so are not counted. Goal: at most 400 B
// a line at 1M and 3M lines, the times growing linearly. The job takes a group's overview up to its
// memory bound (1.5 GiB counted as it counts, over 4 million of these lines), so 3M lines all go
// through; "articles after filter" shows how many did.
// Usage: bench_grouping <empty folder> [lines]. The last line is the summary.
#include "usenet/NNTPThread.h"
#include "usenet/NewsThreadMessages.h"
#include "usenet/THistory.h"

#include "platform/messages/MessageTarget.h"

#include <QCoreApplication>

#include <QFile>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"); -1 when unknown.
long statusKb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Sets the peak resident size back to the present one; false when the kernel refuses.
bool resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

struct Synthetic {
    std::vector<std::string> lines;
    std::vector<std::string> storedIds;   // for the history store
    size_t completeSets = 0;
};

std::string pad2(int v)
{
    char b[8];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

Synthetic makeLines(size_t count)
{
    std::mt19937_64 rng(42);
    const char* words[] = {"holiday", "beach", "party", "wedding", "garden", "city", "mountain", "family", "car", "cat"};
    const char* groups[] = {"#a.b.pictures@EFNet", "#alt.binaries.pictures", "#pix@irc"};
    Synthetic s;
    std::vector<std::pair<std::string, std::string>> subjects;   // subject, message-id
    size_t n = 0, serial = 0;
    auto id = [&] { return "<part" + std::to_string(serial++) + "." + std::to_string(rng() % 100000) + "@news.example.com>"; };
    const size_t multiTarget = count / 5, incompleteTarget = count / 20;
    size_t multi = 0, incomplete = 0;
    while (multi < multiTarget) {
        const int total = 2 + int(rng() % 29);
        const bool drop = incomplete < incompleteTarget && rng() % 4 == 0;
        const int missing = drop ? 1 + int(rng() % total) : 0;
        std::string base = "[";
        base += std::to_string(rng() % 100000);
        base += "]-[FULL]-[";
        base += groups[rng() % 3];
        base += "]-[ ";
        base += words[rng() % 10];
        base += '_';
        base += std::to_string(rng() % 10000);
        base += ".rar ]- yEnc (";
        for (int p = 1; p <= total; ++p) {
            if (p == missing)
                continue;
            subjects.emplace_back(base + pad2(p) + "/" + pad2(total) + ")", id());
            ++multi;
            if (drop)
                ++incomplete;
        }
        if (!drop)
            ++s.completeSets;
    }
    n = subjects.size();
    while (n < count) {
        subjects.emplace_back(std::string(words[rng() % 10]) + " " + words[rng() % 10] + " photo " +
                                  std::to_string(rng() % 1000000) + ".jpg yEnc (1/1)",
                              id());
        if (rng() % 8 == 0)   // singles the history already holds
            s.storedIds.push_back(subjects.back().second);
        ++n;
    }
    std::shuffle(subjects.begin(), subjects.end(), rng);
    while (s.storedIds.size() < 200000)
        s.storedIds.push_back("<other" + std::to_string(s.storedIds.size()) + "@elsewhere.example.org>");
    s.storedIds.resize(200000);
    s.lines.reserve(subjects.size());
    for (size_t i = 0; i < subjects.size(); ++i)
        s.lines.push_back(std::to_string(i + 1) + "\t" + subjects[i].first + "\tposter " + std::to_string(i % 977) +
                          " <p@example.com>\tWed, 16 Dec 2026 07:00:00 GMT\t" + subjects[i].second + "\t\t" +
                          std::to_string(400000 + i % 1000) + "\t3100\tXref: news.example.com a.b.p:" + std::to_string(i + 1));
    return s;
}

class Bench : public TNNTPThread {
public:
    Bench(plat::TargetHandle wnd, const std::vector<std::string>& lines)
        : TNNTPThread(nullptr, wnd, "127.0.0.1", 119, 1, false, {"alt.bench"}, {}, true, {}, {}, {}, {}, false, 2),
          m_lines(lines)
    {
    }
    double parseMs = 0, filterMs = 0, collectMs = 0, groupingMs = 0;
    long parsePeakKb = 0, filterPeakKb = 0, collectPeakKb = 0;   // the peak after each step
    qsizetype articles = 0, singles = 0, setLines = 0;

protected:
    void DoWork() override
    {
        auto t0 = Clock::now();
        for (const std::string& l : m_lines)
            AddOverviewLine(l);
        parseMs = msSince(t0);
        parsePeakKb = statusKb("VmHWM");
        FilterByHistory();
        filterMs = msSince(t0);
        filterPeakKb = statusKb("VmHWM");
        articles = FArticles.size();
        t0 = Clock::now();
        CollectMultiParts();
        collectMs = msSince(t0);
        collectPeakKb = statusKb("VmHWM");
        setLines = FMultiParts.setList.size();
        DownloadMultiParts(QStringLiteral("alt.bench"));
        groupingMs = msSince(t0);
        singles = FArticles.size();
        Stop();
    }

private:
    const std::vector<std::string>& m_lines;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_grouping <empty folder> [lines]\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    const size_t count = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1000000;
    const Synthetic s = makeLines(count);
    THistory history(QString::fromLocal8Bit(argv[1]));
    for (const std::string& id : s.storedIds)
        history.Add(QString::fromStdString(id), QStringLiteral("file.jpg"));

    size_t reports = 0;
    plat::MessageTarget window([&](uint32_t msg, intptr_t, intptr_t) {
        if (msg == WM_NEWSTHREAD)
            ++reports;
        return intptr_t{0};
    });
    Bench job(window.handle(), s.lines);
    job.SetHistory(&history);
    malloc_trim(0);
    const bool peakReset = resetPeak();
    const long beforeKb = statusKb("VmRSS");
    job.Start();
    if (!plat::waitServingSends([&] { return job.Finished(); }, 600000)) {
        std::fprintf(stderr, "bench did not finish\n");
        return 1;
    }
    job.TerminateAndWait();
    const long peakKb = statusKb("VmHWM");
    const auto perLine = [&](long kb) { return s.lines.empty() ? 0.0 : (kb - beforeKb) * 1024.0 / double(s.lines.size()); };
    std::printf("articles after filter %lld, set lines %lld (complete sets made %zu), singles %lld, reports %zu\n",
                (long long)job.articles, (long long)job.setLines, s.completeSets, (long long)job.singles, reports);
    std::printf("of which overview parse %.0f ms, set search %.0f ms\n", job.parseMs, job.collectMs);
    std::printf("resident before Start %.0f MB%s; job's own peak per line after parse %.0f B, filter %.0f B, set "
                "search %.0f B, removal %.0f B\n",
                beforeKb / 1024.0, peakReset ? "" : " (peak not reset: the process peak is read)",
                perLine(job.parsePeakKb), perLine(job.filterPeakKb), perLine(job.collectPeakKb), perLine(peakKb));
    std::printf("grouping: %zu lines, filter %.0f ms, grouping %.0f ms, peak %.0f MB, job's own %.0f MB, %.0f B a line\n",
                s.lines.size(), job.filterMs, job.groupingMs, peakKb / 1024.0, (peakKb - beforeKb) / 1024.0,
                perLine(peakKb));
    return 0;
}
