// The download job's article phase: the complete sets by message-id, joined into one work file each,
// then the single articles by number; each work file decoded (yEnc or UU) into the attachments
// folder, every handled message-id recorded in the download history.
//
// Article data is hostile. Names go through plat::sanitizeFileName (ClassifyArticle and both
// decoders), the decoders create their files new (never replacing one, never through a symlink),
// and work files are made new in the parts folder after whatever stood under their name (a file, a
// symlink) was unlinked. Only one article is held in memory at a time; work files are written
// through one buffer.
//
// A dropped connection: the set or article it broke is given up (a set's work file stays, nothing is
// decoded from it), and the next set or article first connects again and selects the group again,
// since article numbers belong to the group selected. When that fails, or the connection drops on
// kMaxDrops articles in a row, one NT_CONNECTFAILED ends the job.
#include "usenet/NNTPThread.h"

#include "platform/fs/SafeName.h"
#include "platform/fs/UniqueFd.h"
#include "platform/registry/Registry.h"
#include "usenet/NewsThreadMessages.h"
#include "usenet/THistory.h"
#include "usenet/TUUCoder.h"
#include "usenet/TyDecoder.h"

#include <QDir>

#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <system_error>

namespace {

constexpr int kMaxDrops = 3;                        // dropped connections in a row before giving up
constexpr std::size_t kWorkBuffer = 2 * 1024 * 1024;
constexpr int64_t kMaxArticleBytes = int64_t(64) * 1024 * 1024;   // as the client allows one article

const QString kBegin = QStringLiteral("BEGIN");
const QString kEnd = QStringLiteral("END");
const QString kNoSuchArticle = QStringLiteral("SERVER REPORTS NO SUCH ARTICLE ");
const QString kUnknownExt = QStringLiteral("File has an unknown file extension.");

std::string trimmed(std::string_view s)
{
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ')
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
        s.remove_suffix(1);
    return std::string(s);
}

// The name a UU "begin" line gives ("begin", blank, mode digits, blank, name), or nullopt when the
// line is none. Anchored at the line's start, as the UU decoder reads it.
std::optional<std::string_view> uuBeginName(std::string_view line)
{
    if (!line.starts_with("begin "))
        return std::nullopt;
    line.remove_prefix(6);
    std::size_t digits = 0;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9')
        ++digits;
    if (digits == 0)
        return std::nullopt;
    return line.substr(digits);
}

// A work file of the parts folder, written through one buffer with CR LF line ends.
class WorkFile {
public:
    // Unlinks whatever has the name (a symlink is removed, never followed), then makes a new file.
    void create(const std::filesystem::path& path)
    {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            throw std::system_error(errno, std::generic_category(), "cannot replace " + path.string());
        m_fd = plat::createFileIn(path.parent_path(), path.filename().string(), 0600);
        m_buf.reserve(kWorkBuffer);
    }
    bool isOpen() const { return m_fd.valid(); }
    void line(std::string_view text)
    {
        if (m_buf.size() + text.size() + 2 > kWorkBuffer)
            flush();
        m_buf.append(text).append("\r\n");
    }
    void close()
    {
        flush();
        if (::close(m_fd.release()) != 0)
            throw std::system_error(errno, std::generic_category(), "cannot write a work file");
    }

private:
    void flush()
    {
        if (const int err = plat::writeAll(m_fd.get(), m_buf.data(), m_buf.size()))
            throw std::system_error(err, std::generic_category(), "cannot write a work file");
        m_buf.clear();
    }
    plat::UniqueFd m_fd;
    std::string m_buf;
};

void writeArticle(WorkFile& work, const plat::NntpMessage& msg)
{
    for (const std::string& h : msg.headers)
        work.line(h);
    work.line({});
    for (const std::string& b : msg.body)
        work.line(b);
}

timespec coarseNow()
{
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &t);
    return t;
}

// True when folder/name is a regular file whose inode changed at or after since: made by this run.
bool madeSince(const std::filesystem::path& file, const timespec& since)
{
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return st.st_ctim.tv_sec > since.tv_sec
        || (st.st_ctim.tv_sec == since.tv_sec && st.st_ctim.tv_nsec >= since.tv_nsec);
}

} // namespace

void TNNTPThread::ClassifyArticle(const plat::NntpMessage& AMessage, TNewsDecodeInfo& AInfo) const
{
    AInfo = TNewsDecodeInfo();
    std::optional<std::string> raw;
    uint8_t encoding = neNone;
    if (AMessage.header("Subject").find("yEnc") != std::string::npos) {
        // The name is read from the =ybegin line, the line the decoder takes it from.
        for (const std::string& l : AMessage.body) {
            const auto at = l.find("name=");
            if (l.starts_with("=ybegin ") && at != std::string::npos) {
                raw = trimmed(std::string_view(l).substr(at + 5));
                encoding = neYEnc;
                break;
            }
        }
    } else {
        for (const std::string& l : AMessage.body) {
            if (const auto rest = uuBeginName(l)) {
                raw = trimmed(*rest);
                encoding = neUU;
                break;
            }
        }
    }
    if (!raw)
        return;
    const std::string name = plat::sanitizeFileName(*raw);
    if (name.empty())
        return;   // nothing usable is left: no attachment that could be written
    AInfo.Encoding = encoding;
    AInfo.FileName = QString::fromStdString(name);
    const qsizetype dot = AInfo.FileName.lastIndexOf(QLatin1Char('.'));
    AInfo.Extension = dot >= 0 ? AInfo.FileName.mid(dot).toUpper() : QString();
    if (encoding == neUU)
        AInfo.KnownExtension = !AInfo.Extension.isEmpty() && FExtensions.indexOf(AInfo.Extension) >= 0;
    struct stat st {};
    AInfo.Exists = ::lstat(TargetPath(AInfo.FileName).toStdString().c_str(), &st) == 0;
}

QString TNNTPThread::TargetPath(const QString& AFileName) const
{
    QString folder = FAttachmentsFolder;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + AFileName;
}

std::filesystem::path TNNTPThread::WorkFilePath(qsizetype AIndex) const
{
    return std::filesystem::path(FPartsFolder.toStdString()) / ("Article" + std::to_string(AIndex) + ".txt");
}

void TNNTPThread::AddHistory(const QString& AMessageId, const QString& AText)
{
    if (FHistory)
        FHistory->Add(AMessageId, AText);
}

void TNNTPThread::SaveCurrentArticle(const QString& AServer, const QString& AGroup, int64_t AArticleNumber)
{
    if (AServer.contains(QLatin1Char('\\')) || AGroup.contains(QLatin1Char('\\')))
        return;   // such a name would name another key
    plat::Registry reg;
    if (!reg.openKey(QStringLiteral("Software\\Pivora\\Preferences\\News\\") + AServer + QLatin1Char('\\') + AGroup, true))
        return;
    reg.writeInteger(QStringLiteral("Current"),
                     int32_t(std::clamp<int64_t>(AArticleNumber, 0, std::numeric_limits<int32_t>::max())));
}

bool TNNTPThread::GroupPhaseEnds()
{
    if (Aborted)
        return true;
    if (!SkipGroup)
        return false;
    SkipGroup = false;
    Report(NT_SKIPGROUPON, 0);
    return true;
}

bool TNNTPThread::Reconnect()
{
    if (FNNTP->connected())
        return true;
    if (FDrops < kMaxDrops) {
        try {
            FNNTP->disconnect();
            FNNTP->connect();
            FNNTP->group(FGroup.toStdString());
            return true;
        } catch (const std::exception&) {
        }
    }
    FNNTP->disconnect();
    Aborted = true;
    Stop();
    Report(NT_CONNECTFAILED, 0);
    return false;
}

// Runs the decoder the classification chose. NT_FILEWRITTEN goes out for each file written, and
// only after a run that succeeded; a failure is reported with its reason and gives false.
bool TNNTPThread::DecodeWorkFile(const std::filesystem::path& AWorkFile, const TNewsDecodeInfo& AInfo)
{
    if (AInfo.Encoding == neNone)
        return true;
    const QString target = TargetPath(AInfo.FileName);
    try {
        if (FAttachmentsFolder.isEmpty())
            throw std::runtime_error("no attachments folder");
        const std::filesystem::path folder(FAttachmentsFolder.toStdString());
        std::vector<std::string> written;
        if (AInfo.Encoding == neUU) {
            TUUCoder coder;
            coder.setInputFile(AWorkFile);
            coder.setOutputFile(target.toStdString());
            coder.setAlgorithm(alUUDecode);
            coder.setHeaders(true);
            coder.setFileMode(664);
            coder.setUnixCRLF(ucCRLF);
            coder.setActive(true);
            written.push_back(coder.OutputFile().filename().string());
        } else {
            const timespec start = coarseNow();
            TyDecoder decoder;
            decoder.InputFileList() = {AWorkFile};
            decoder.setOutputPath(folder);
            std::set<std::string> names;
            decoder.OnDoneDecode = [&](TyDecoder&, const std::string& name, int64_t, bool, bool) {
                if (names.insert(name).second && madeSince(folder / name, start))
                    written.push_back(name);
            };
            decoder.setActive(true);
        }
        for (const std::string& name : written)
            ReportText(NT_FILEWRITTEN, TargetPath(QString::fromStdString(name)));
        return true;
    } catch (const std::exception& E) {
        ReportText(NT_STATUS, QStringLiteral("Decoding failed: ") + target + QStringLiteral(" (") +
                                  QString::fromUtf8(E.what()) + QLatin1Char(')'));
        return false;
    }
}

void TNNTPThread::FetchSets()
{
    const QStringList& lines = FMultiParts.setList;
    if (!FAttachmentsFolder.isEmpty())
        QDir().mkpath(FAttachmentsFolder);
    int joined = 0;
    for (qsizetype j = 0; j < lines.size(); ++j) {
        Report(NT_SKIPARTICLESHOW, 0);
        Report(NT_OVERALLPOS, intptr_t(j));
        if (Aborted)
            return;
        if (SkipArticle) {
            SkipArticle = false;
            Report(NT_SKIPARTICLEON, 0);
            continue;
        }
        if (GroupPhaseEnds())
            return;
        const QString& line = lines[j];
        ReportText(NT_PROGRESSRESET, line);
        ReportText(NT_STATUS, std::string("Download in progress"));
        if (line != kEnd)
            ReportText(NT_ARTICLENAME, FMultiParts.subjectList.value(j));
        Report(NT_ARTICLESIZE, intptr_t(j < qsizetype(FMultiParts.bytes.size()) ? FMultiParts.bytes[size_t(j)] : 0));
        if (line != kBegin)
            continue;
        if (!Reconnect())
            return;
        try {
            if (!FetchSet(j, joined))
                return;
        } catch (const plat::NntpSocketError&) {
            ++FDrops;   // the set is given up; its work file stays
        } catch (const std::exception&) {
            // Any other failure gives up this set only.
        }
    }
}

// The set whose "BEGIN" line is at ABegin. False when the phase must end (abort, skip group).
bool TNNTPThread::FetchSet(qsizetype ABegin, int& AJoined)
{
    const QStringList& lines = FMultiParts.setList;
    const std::filesystem::path workPath = WorkFilePath(ABegin);
    WorkFile work;
    TNewsDecodeInfo info;
    plat::NntpMessage msg;
    for (qsizetype i = ABegin + 1; i < lines.size() && lines[i] != kEnd; ++i) {
        if (Aborted)
            return false;
        if (SkipArticle) {
            SkipArticle = false;
            Report(NT_SKIPARTICLEON, 0);
            break;   // what was fetched is still decoded
        }
        if (GroupPhaseEnds())
            return false;
        const QString& id = lines[i];
        ReportText(NT_STATUS, QStringLiteral("GET ARTICLE ") + id + QStringLiteral(" - ") +
                                  QString::number(FTotalParts - i) + QStringLiteral(" pieces to go"));
        ReportText(NT_ARTICLENAME, FMultiParts.subjectList.value(i));
        Report(NT_ARTICLESIZE, intptr_t(i < qsizetype(FMultiParts.bytes.size()) ? FMultiParts.bytes[size_t(i)] : 0));
        Report(NT_OVERALLPOS, intptr_t(i));
        const bool first = i == ABegin + 1;
        if (!first) {
            // A later part goes straight into the work file, line by line.
            std::string from;
            if (!AppendBody(id.toStdString(), [&](std::string_view l) { work.line(l); }, from)) {
                AddHistory(id, {});
                ReportText(NT_STATUS, kNoSuchArticle);
                continue;
            }
            FDrops = 0;
            ReportText(NT_ARTICLEFROM, from);
            AddHistory(id, info.FileName);
            ReportText(NT_FILENAME, QStringLiteral("Will write: ") + TargetPath(info.FileName));
            continue;
        }
        if (!FNNTP->article(id.toStdString(), msg)) {
            AddHistory(id, {});
            ReportText(NT_STATUS, kNoSuchArticle);
            return true;   // without its first part the set is passed over
        }
        FDrops = 0;
        ReportText(NT_ARTICLEFROM, msg.header("From"));
        ClassifyArticle(msg, info);
        if (!info.KnownExtension) {
            ReportText(NT_UNKNOWNEXT, kUnknownExt);
            AddHistory(id, info.FileName);
            return true;
        }
        if (info.Exists) {
            ReportText(NT_FILEEXISTS, TargetPath(info.FileName));
            AddHistory(id, info.FileName);
            return true;
        }
        AddHistory(id, info.FileName);
        ReportText(NT_FILENAME, QStringLiteral("Will write: ") + TargetPath(info.FileName));
        QDir().mkpath(FPartsFolder);
        work.create(workPath);
        writeArticle(work, msg);
        msg.clear();
    }
    if (!work.isOpen())
        return true;   // skipped before its first part
    for (int k = 0; k < 3; ++k)
        work.line({});
    work.line(".");
    work.close();
    ++AJoined;
    ReportText(NT_ATTACHMENTCOUNT, QString::number(AJoined));
    if (DecodeWorkFile(workPath, info))
        ::unlink(workPath.c_str());   // a failed decoding leaves the work file for a look
    return true;
}

// Fetches the article by message-id, handing each body line to ALine; AFrom gets its sender.
// False when the server has no such article. An article larger than kMaxArticleBytes breaks the
// connection off (the rest of it is still on the way) and throws.
bool TNNTPThread::AppendBody(const std::string& AMessageId, const std::function<void(std::string_view)>& ALine,
                             std::string& AFrom)
{
    if (FNNTP->command("ARTICLE " + AMessageId, {220, 430}) == 430)
        return false;
    std::string_view line;
    bool inBody = false;
    int64_t bytes = 0;
    while (FNNTP->readDataLine(line)) {
        bytes += int64_t(line.size()) + 2;
        if (bytes > kMaxArticleBytes) {
            FNNTP->disconnect();
            throw std::runtime_error("article larger than " + std::to_string(kMaxArticleBytes) + " bytes");
        }
        if (inBody) {
            ALine(line);
        } else if (line.empty()) {
            inBody = true;
        } else if (AFrom.empty() && line.size() > 5 && strncasecmp(line.data(), "From:", 5) == 0) {
            AFrom = trimmed(line.substr(5));
        }
    }
    return true;
}

void TNNTPThread::DownloadSingles()
{
    std::stable_sort(FArticles.begin(), FArticles.end(),
                     [](const TNewsArticle& a, const TNewsArticle& b) { return a.ArticleNumber < b.ArticleNumber; });
    const qsizetype n = FArticles.size();
    auto finish = [&] {
        ClearArticles();
        Report(NT_SKIPGROUPHIDE, 0);
    };
    try {
        Report(NT_OVERALLMAX, intptr_t(n - 1));
        Report(NT_SKIPGROUPSHOW, 0);
        if (!FAttachmentsFolder.isEmpty())
            QDir().mkpath(FAttachmentsFolder);
        int attempts = 0;
        plat::NntpMessage msg;
        TNewsDecodeInfo info;
        for (qsizetype k = 0; k < n; ++k) {
            Report(NT_OVERALLPOS, intptr_t(k));
            if (GroupPhaseEnds() || !Reconnect())
                break;
            const TNewsArticle& a = FArticles[k];
            ReportText(NT_PROGRESSRESET, a.MsgId);
            ReportText(NT_STATUS, std::string("Download in progress"));
            ReportText(NT_STATUS, QStringLiteral("GET ARTICLE ") + a.MsgId + QStringLiteral(" - ") +
                                      QString::number(n - k) + QStringLiteral(" to go"));
            Report(NT_ARTICLESIZE, intptr_t(a.ByteCount));
            ReportText(NT_ARTICLEFROM, a.From);
            try {
                const bool found = FNNTP->article(a.ArticleNumber, msg);
                FDrops = 0;
                SaveCurrentArticle(FHost, FGroup, a.ArticleNumber);
                if (!found) {
                    ReportText(NT_STATUS, kNoSuchArticle);
                    continue;
                }
            } catch (const plat::NntpSocketError&) {
                if (Aborted)
                    break;
                ++FDrops;   // the next article connects again first
                continue;
            } catch (const plat::NntpProtocolError& E) {
                // An answer that fits no article (an oversized one, a garbled status): passed over.
                ReportText(NT_STATUS, std::string(E.what()));
                continue;
            }
            ReportText(NT_ARTICLENAME, a.Subject);
            ClassifyArticle(msg, info);
            if (info.Encoding == neNone) {
                ReportText(NT_NOATTACHMENT, std::string("Attachment encoding is not recognized"));
                continue;
            }
            if (!info.KnownExtension) {
                ReportText(NT_UNKNOWNEXT, kUnknownExt);
                AddHistory(a.MsgId, info.FileName);
                continue;
            }
            if (info.Exists) {
                ReportText(NT_FILEEXISTS, TargetPath(info.FileName));
                AddHistory(a.MsgId, info.FileName);
                continue;
            }
            if (GroupPhaseEnds())
                break;
            AddHistory(a.MsgId, info.FileName);
            const std::filesystem::path workPath = WorkFilePath(k);
            QDir().mkpath(FPartsFolder);
            WorkFile work;
            work.create(workPath);
            writeArticle(work, msg);
            work.close();
            if (!DecodeWorkFile(workPath, info))
                AddHistory(a.MsgId, {});
            ::unlink(workPath.c_str());
            ++attempts;
            ReportText(NT_ARTICLECOUNT, QString::number(attempts) + QStringLiteral(" of ") + QString::number(n));
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}
