// The download job's article phase: the complete sets by message-id, joined into one work file each,
// then the single articles by number; each work file decoded (yEnc or UU) into the attachments
// folder, every handled message-id recorded in the download history.
//
// Article data is hostile. Names go through plat::sanitizeFileName (ClassifyArticle and both
// decoders), the decoders create their files new (never replacing one, never through a symlink),
// and work files are made new in the parts folder after whatever stood under their name (a file, a
// symlink) was unlinked. Only one article is held in memory at a time; a later part's body goes from
// the client's receive buffer into the work file in runs of whole lines, and work files are written
// through two buffers, one written while the other fills. A joined set is decoded on a thread of its
// own while the next set is fetched, one decoding at a time, and that thread removes its work file
// once decoded; its reports and its history entries follow on the job's thread once it has ended,
// and always before the sets phase ends.
//
// A set's message-ids go into the history only once the set has been fetched to its end and its
// file is not found incomplete; a single article's once it has been decoded, unless its file is
// incomplete. So a set cut short, or a file whose parts are not all on the server yet, is fetched
// again by the next run.
//
// Each work file is decoded into a new folder of its own in the attachments folder, and a file moves
// to its real name only when the decoder found it whole and sound: an incomplete one is kept as
// "<name>.incomplete", a corrupt one as "<name>.damaged", each reported with NT_FILEDAMAGED.
//
// A dropped connection: the set or article it broke is given up (a set's work file is removed and
// nothing of it recorded; NT_NOTFETCHED names it), and the next set or article first connects again and selects the group
// again, since article numbers belong to the group selected. When that fails, or the connection
// drops on kMaxDrops articles in a row, one NT_CONNECTFAILED ends the job.
#include "usenet/NNTPThread.h"

#include "platform/fs/RenameNoReplace.h"
#include "platform/fs/SafeName.h"
#include "platform/fs/UniqueFd.h"
#include "platform/registry/Registry.h"
#include "usenet/BlockWriter.h"
#include "usenet/NewsThreadMessages.h"
#include "usenet/THistory.h"
#include "usenet/TUUCoder.h"
#include "usenet/TyDecoder.h"

#include <QDir>
#include <QFile>

#include <stdlib.h>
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

// A work file of the parts folder with CR LF line ends, filled through two buffers in turn: while
// one is written on the writer's thread, the lines that follow go into the other. The buffers are
// the job's, kept from one work file to the next.
class WorkFile {
public:
    explicit WorkFile(std::string (&buffers)[2]) : m_buf(buffers) {}
    // Unlinks whatever has the name (a symlink is removed, never followed), then makes a new file.
    void create(const std::filesystem::path& path)
    {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            throw std::system_error(errno, std::generic_category(), "cannot replace " + path.string());
        m_fd = plat::createFileIn(path.parent_path(), path.filename().string(), 0600);
        for (std::string& b : m_buf) {
            b.clear();
            b.reserve(kWorkBuffer);
        }
    }
    bool isOpen() const { return m_fd.valid(); }
    void line(std::string_view text)
    {
        if (m_buf[m_filling].size() + text.size() + 2 > kWorkBuffer)
            flush();
        m_buf[m_filling].append(text).append("\r\n");
    }
    // Bytes as they are (whole lines with their line ends), each buffer filled to the brim.
    void bytes(std::string_view data)
    {
        for (;;) {
            std::string& b = m_buf[m_filling];
            const std::size_t room = kWorkBuffer - std::min(kWorkBuffer, b.size());
            if (data.size() <= room) {
                b.append(data);
                return;
            }
            b.append(data.substr(0, room));
            data.remove_prefix(room);
            flush();
        }
    }
    void close()
    {
        flush();
        try {
            m_writer.wait();
        } catch (const std::system_error& e) {
            throw std::system_error(e.code(), "cannot write a work file");
        }
        if (::close(m_fd.release()) != 0)
            throw std::system_error(errno, std::generic_category(), "cannot write a work file");
    }

private:
    void flush()
    {
        std::string& full = m_buf[m_filling];
        if (full.empty())
            return;
        try {
            // Returns once the other buffer's block has been written: it is free for the next lines.
            m_writer.write(m_fd.get(), reinterpret_cast<const uint8_t*>(full.data()), full.size(), m_written);
        } catch (const std::system_error& e) {
            throw std::system_error(e.code(), "cannot write a work file");
        }
        m_written += static_cast<int64_t>(full.size());
        m_filling ^= 1;
        m_buf[m_filling].clear();
    }
    plat::UniqueFd m_fd;
    std::string (&m_buf)[2];
    int m_filling = 0;
    int64_t m_written = 0;
    BlockWriter m_writer{1};   // last: it ends, waiting for its block, before the buffers and the file go
};

void writeArticle(WorkFile& work, const plat::NntpMessage& msg)
{
    for (const std::string& h : msg.headers)
        work.line(h);
    work.line({});
    for (const std::string& b : msg.body)
        work.line(b);
}

bool isRegularFile(const std::filesystem::path& file)
{
    struct stat st {};
    return ::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A new folder of its own in the attachments folder, where one work file is decoded; removed with
// whatever is still in it.
class StagingFolder {
public:
    explicit StagingFolder(const std::filesystem::path& parent)
    {
        std::string name = (parent / ".decoding-XXXXXX").string();
        if (!::mkdtemp(name.data()))
            throw std::system_error(errno, std::generic_category(), "cannot make a folder in " + parent.string());
        m_path = name;
    }
    ~StagingFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Moves a decoded file to folder/name, never replacing a file there: a name taken gives way to
// "name (2)", "name (3)", ... Returns the name used.
std::string placeNew(const std::filesystem::path& from, const std::filesystem::path& folder, const std::string& name)
{
    for (int n = 1; n < 1000; ++n) {
        const std::string candidate = n == 1 ? name : plat::numberedFileName(name, n);
        const int err = plat::renameNoReplace(QFile::encodeName(QString::fromStdString(from.string())),
                                              QFile::encodeName(QString::fromStdString((folder / candidate).string())));
        if (err == 0)
            return candidate;
        if (err != EEXIST)
            throw std::system_error(err, std::generic_category(), "cannot move " + name + " into " + folder.string());
    }
    throw std::runtime_error("no free name for " + name + " in " + folder.string());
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
    std::string why;
    if (FDrops < kMaxDrops) {
        try {
            FNNTP->disconnect();
            FNNTP->connect();
            FNNTP->group(FGroup.toStdString());
            return true;
        } catch (const plat::NntpLoginRefused&) {
            throw;
        } catch (const std::exception& E) {
            why = E.what();
        }
    }
    FNNTP->disconnect();
    Aborted = true;
    Stop();
    if (why.empty())
        Report(NT_CONNECTFAILED, 0);
    else
        ReportText(NT_CONNECTFAILED, why);
    return false;
}

// Runs the decoder the classification chose, into a staging folder. Each file it reports is then
// moved out: whole and sound to its real name (NT_FILEWRITTEN), otherwise under a name that says
// what it is, with NT_FILEDAMAGED naming the decoder's reason. A failure of the decoder itself is
// reported with its reason, and what it had written is kept as incomplete.
TNNTPThread::TDecodeResult TNNTPThread::DecodeWorkFile(const std::filesystem::path& AWorkFile, const TNewsDecodeInfo& AInfo,
                                                       const std::function<void(int, const QString&)>& AReport)
{
    if (AInfo.Encoding == neNone)
        return TDecodeResult::Written;
    struct Verdict {
        std::string name;
        bool corrupt = false;
        bool complete = true;
        std::string reason;
    };
    const QString target = TargetPath(AInfo.FileName);
    try {
        if (FAttachmentsFolder.isEmpty())
            throw std::runtime_error("no attachments folder");
        const std::filesystem::path folder(FAttachmentsFolder.toStdString());
        const StagingFolder staging(folder);
        std::vector<Verdict> files;
        std::optional<std::string> failure;
        std::string refusedReason;
        if (AInfo.Encoding == neUU) {
            TUUCoder coder;
            coder.setInputFile(AWorkFile);
            coder.setOutputFile(staging.path() / AInfo.FileName.toStdString());
            coder.setAlgorithm(alUUDecode);
            coder.setHeaders(true);
            coder.setFileMode(664);
            coder.setUnixCRLF(ucCRLF);
            try {
                coder.setActive(true);
                files.push_back({coder.OutputFile().filename().string(), false, true, {}});
            } catch (const std::exception& E) {
                failure = E.what();
                files.push_back({coder.OutputFile().filename().string(), false, false, E.what()});
            }
        } else {
            TyDecoder decoder;
            decoder.InputFileList() = {AWorkFile};
            decoder.setOutputPath(staging.path());
            decoder.OnDoneDecode = [&](TyDecoder& d, const std::string& name, int64_t, bool corrupt, bool complete) {
                files.push_back({name, corrupt, complete, d.DoneReason()});
            };
            decoder.OnDonePart = [&](TyDecoder& d, const std::string&, int64_t, bool corrupt) {
                if (corrupt && refusedReason.empty())
                    refusedReason = d.CorruptReason();
            };
            decoder.setActive(true);
        }
        // Parts the decoder refused (offsets or sizes that do not hold, no usable name) that make
        // no file of their own still get a verdict.
        if (files.empty() && !refusedReason.empty()) {
            AReport(NT_FILEDAMAGED, QStringLiteral("Refused: ") + target + QStringLiteral(" (") +
                                           QString::fromStdString(refusedReason) + QStringLiteral("), nothing written"));
            return TDecodeResult::Damaged;
        }
        TDecodeResult result = TDecodeResult::Written;
        for (const Verdict& f : files) {
            const std::filesystem::path staged = staging.path() / f.name;
            const bool made = !f.name.empty() && isRegularFile(staged);
            const QString shown = TargetPath(QString::fromStdString(f.name));
            if (f.complete && !f.corrupt) {
                if (!made)
                    continue;
                const std::string placed = placeNew(staged, folder, f.name);
                // A copy kept from an earlier run that found the file incomplete has had its day.
                const std::filesystem::path partial = folder / (placed + ".incomplete");
                if (isRegularFile(partial))
                    ::unlink(partial.c_str());
                AReport(NT_FILEWRITTEN, TargetPath(QString::fromStdString(placed)));
                continue;
            }
            // An earlier copy of ours under the same name is replaced: the newest data win.
            const std::string keptAs = f.name + (f.complete ? ".damaged" : ".incomplete");
            if (made && ::rename(staged.c_str(), (folder / keptAs).c_str()) != 0)
                throw std::system_error(errno, std::generic_category(), "cannot move " + f.name + " into " + folder.string());
            const QString reason = QString::fromStdString(f.reason);
            const QString kept = made ? QStringLiteral(", kept as ") + QString::fromStdString(keptAs) : QString();
            if (failure)
                continue;   // reported below
            if (!made && f.corrupt) {
                // Refused outright: nothing of it could be written, and a later run cannot mend it.
                if (result == TDecodeResult::Written)
                    result = TDecodeResult::Damaged;
                AReport(NT_FILEDAMAGED, QStringLiteral("Refused: ") + (f.name.empty() ? target : shown) +
                                               QStringLiteral(" (") + (reason.isEmpty() ? QStringLiteral("corrupt") : reason) +
                                               QStringLiteral("), nothing written"));
            } else if (!f.complete) {
                result = TDecodeResult::Incomplete;
                AReport(NT_FILEDAMAGED, QStringLiteral("Incomplete: ") + shown + QStringLiteral(", parts missing") +
                                               (reason.isEmpty() ? QString() : QStringLiteral(" (") + reason + QLatin1Char(')')) + kept);
            } else {
                if (result == TDecodeResult::Written)
                    result = TDecodeResult::Damaged;
                AReport(NT_FILEDAMAGED, (reason.contains(QLatin1String("CRC")) ? QStringLiteral("CRC error: ") : QStringLiteral("Corrupt: ")) +
                                               shown + QStringLiteral(" (") + (reason.isEmpty() ? QStringLiteral("corrupt") : reason) +
                                               QLatin1Char(')') + kept);
            }
        }
        if (failure)
            throw std::runtime_error(*failure);
        return result;
    } catch (const std::exception& E) {
        AReport(NT_STATUS, QStringLiteral("Decoding failed: ") + target + QStringLiteral(" (") +
                                  QString::fromUtf8(E.what()) + QLatin1Char(')'));
        return TDecodeResult::Failed;
    }
}

void TNNTPThread::StartDecode(std::unique_ptr<TPendingDecode> ADecode)
{
    FinishDecode();   // one decoding at a time
    TPendingDecode* d = ADecode.get();
    d->Worker = std::thread([this, d] {
        try {
            d->Result = DecodeWorkFile(d->WorkFile, d->Info, [d](int code, const QString& text) { d->Reports.emplace_back(code, text); });
        } catch (...) {
            d->Result = TDecodeResult::Failed;
        }
        // Here rather than on the job's thread: dropping the file's cached pages takes a while.
        if (d->Result != TDecodeResult::Failed)
            ::unlink(d->WorkFile.c_str());   // a failed decoding leaves the work file for a look
    });
    FPendingDecode = std::move(ADecode);
}

void TNNTPThread::FinishDecode()
{
    const std::unique_ptr<TPendingDecode> d = std::move(FPendingDecode);
    if (!d)
        return;
    d->Worker.join();
    for (const auto& [code, text] : d->Reports)
        ReportText(code, text);
    if (d->Result != TDecodeResult::Incomplete)
        for (const auto& [id, found] : d->Fetched)
            AddHistory(id, found ? d->Info.FileName : QString());
}

void TNNTPThread::FetchSets()
{
    try {
        FetchSetsOneByOne();
    } catch (...) {
        FinishDecode();
        throw;
    }
    FinishDecode();
}

void TNNTPThread::FetchSetsOneByOne()
{
    const QStringList& lines = FMultiParts.setList;
    if (!FAttachmentsFolder.isEmpty())
        QDir().mkpath(FAttachmentsFolder);
    int joined = 0;
    for (qsizetype j = 0; j < lines.size(); ++j) {
        ReportLatest(NT_SKIPARTICLESHOW);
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
        ReportLatestText(NT_PROGRESSRESET, line);
        ReportLatestText(NT_STATUS, std::string("Download in progress"));
        if (line != kEnd)
            ReportLatestText(NT_ARTICLENAME, FMultiParts.subjectList.value(j));
        ReportLatest(NT_ARTICLESIZE, intptr_t(j < qsizetype(FMultiParts.bytes.size()) ? FMultiParts.bytes[size_t(j)] : 0));
        if (line != kBegin)
            continue;
        if (!Reconnect())
            return;
        // A set cut short leaves no work file; nothing of it was recorded.
        const auto giveUp = [&] { ::unlink(WorkFilePath(j).c_str()); };
        QString name = FMultiParts.subjectList.value(j);
        try {
            if (!FetchSet(j, joined, name)) {
                giveUp();
                return;
            }
        } catch (const plat::NntpSocketError& E) {
            giveUp();
            if (Aborted)
                return;
            ++FDrops;
            ReportNotFetched(name, E, true);
        } catch (const plat::NntpLoginRefused&) {
            giveUp();
            throw;
        } catch (const std::exception& E) {
            giveUp();   // any other failure gives up this set only
            ReportNotFetched(name, E, false);
        }
    }
}

void TNNTPThread::ReportNotFetched(const QString& ANameOrSubject, const std::exception& AError, bool AConnectionLost)
{
    QString reason = QString::fromUtf8(AError.what()).trimmed();
    if (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    if (AConnectionLost)
        reason = QStringLiteral("connection lost: ") + reason;
    ReportText(NT_NOTFETCHED, QStringLiteral("Not fetched: ") + ANameOrSubject + QStringLiteral(" (") + reason +
                                  QStringLiteral("), will be fetched again"));
}

// The set whose "BEGIN" line is at ABegin. False when the phase must end (abort, skip group).
bool TNNTPThread::FetchSet(qsizetype ABegin, int& AJoined, QString& AName)
{
    const QStringList& lines = FMultiParts.setList;
    const std::filesystem::path workPath = WorkFilePath(ABegin);
    WorkFile work(FWorkBuffers);
    TNewsDecodeInfo info;
    plat::NntpMessage msg;
    // What the history gets once the set has been fetched: each part's id, with the file's name or,
    // for a part the server did not have, without.
    std::vector<std::pair<QString, bool>> fetched;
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
        ReportLatestText(NT_STATUS, QStringLiteral("GET ARTICLE ") + id + QStringLiteral(" - ") +
                                        QString::number(FTotalParts - i) + QStringLiteral(" pieces to go"));
        ReportLatestText(NT_ARTICLENAME, FMultiParts.subjectList.value(i));
        ReportLatest(NT_ARTICLESIZE, intptr_t(i < qsizetype(FMultiParts.bytes.size()) ? FMultiParts.bytes[size_t(i)] : 0));
        Report(NT_OVERALLPOS, intptr_t(i));
        const bool first = i == ABegin + 1;
        if (!first) {
            // A later part's body goes straight into the work file, as it arrives.
            std::string from;
            if (!AppendBody(id.toStdString(), [&](std::string_view b) { work.bytes(b); }, from)) {
                fetched.emplace_back(id, false);
                ReportText(NT_STATUS, kNoSuchArticle);
                continue;
            }
            FDrops = 0;
            ReportLatestText(NT_ARTICLEFROM, from);
            fetched.emplace_back(id, true);
            ReportLatestText(NT_FILENAME, QStringLiteral("Will write: ") + TargetPath(info.FileName));
            continue;
        }
        if (!FNNTP->article(id.toStdString(), msg)) {
            AddHistory(id, {});
            ReportText(NT_STATUS, kNoSuchArticle);
            return true;   // without its first part the set is passed over
        }
        FDrops = 0;
        ReportLatestText(NT_ARTICLEFROM, msg.header("From"));
        ClassifyArticle(msg, info);
        if (FPendingDecode && !info.FileName.isEmpty() && FPendingDecode->Info.FileName == info.FileName) {
            FinishDecode();   // its file may stand under that name now
            ClassifyArticle(msg, info);
        }
        if (!info.FileName.isEmpty())
            AName = info.FileName;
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
        fetched.emplace_back(id, true);
        ReportLatestText(NT_FILENAME, QStringLiteral("Will write: ") + TargetPath(info.FileName));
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
    auto decode = std::make_unique<TPendingDecode>();
    decode->WorkFile = workPath;
    decode->Info = info;
    decode->Fetched = std::move(fetched);
    StartDecode(std::move(decode));
    return true;
}

// Fetches the article by message-id, handing its body to ABody as runs of whole lines, each line
// un-stuffed and ending in CR LF; AFrom gets its sender. False when the server has no such article.
// An article larger than kMaxArticleBytes breaks the connection off (the rest of it is still on the
// way) and throws.
bool TNNTPThread::AppendBody(const std::string& AMessageId, const std::function<void(std::string_view)>& ABody,
                             std::string& AFrom)
{
    if (FNNTP->command("ARTICLE " + AMessageId, {220, 430}) == 430)
        return false;
    int64_t bytes = 0;
    const auto count = [&](std::size_t n) {
        bytes += int64_t(n);
        if (bytes > kMaxArticleBytes) {
            FNNTP->disconnect();
            throw std::runtime_error("article larger than " + std::to_string(kMaxArticleBytes) + " bytes");
        }
    };
    std::string_view line;
    for (;;) {
        if (!FNNTP->readDataLine(line))
            return true;   // no body
        count(line.size() + 2);
        if (line.empty())
            break;
        if (AFrom.empty() && line.size() > 5 && strncasecmp(line.data(), "From:", 5) == 0)
            AFrom = trimmed(line.substr(5));
    }
    FNNTP->readDataRuns([&](std::string_view run) {
        count(run.size());
        ABody(run);
    });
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
            ReportLatestText(NT_PROGRESSRESET, a.MsgId);
            ReportLatestText(NT_STATUS, QStringLiteral("GET ARTICLE ") + a.MsgId + QStringLiteral(" - ") +
                                            QString::number(n - k) + QStringLiteral(" to go"));
            ReportLatest(NT_ARTICLESIZE, intptr_t(a.ByteCount));
            ReportLatestText(NT_ARTICLEFROM, a.From);
            try {
                const bool found = FNNTP->article(a.ArticleNumber, msg);
                FDrops = 0;
                SaveCurrentArticle(FHost, FGroup, a.ArticleNumber);
                if (!found) {
                    ReportText(NT_STATUS, kNoSuchArticle);
                    continue;
                }
            } catch (const plat::NntpSocketError& E) {
                if (Aborted)
                    break;
                ++FDrops;   // the next article connects again first
                ReportNotFetched(a.Subject, E, true);
                continue;
            } catch (const plat::NntpLoginRefused&) {
                throw;
            } catch (const plat::NntpProtocolError& E) {
                // An answer that fits no article (an oversized one, a garbled status): passed over.
                ReportText(NT_STATUS, std::string(E.what()));
                continue;
            }
            ReportLatestText(NT_ARTICLENAME, a.Subject);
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
            const std::filesystem::path workPath = WorkFilePath(k);
            QDir().mkpath(FPartsFolder);
            WorkFile work(FWorkBuffers);
            work.create(workPath);
            writeArticle(work, msg);
            work.close();
            // An article whose file is incomplete stays out of the history: a later run may find
            // it with the rest of its set.
            switch (DecodeWorkFile(workPath, info, [this](int code, const QString& text) { ReportText(code, text); })) {
            case TDecodeResult::Written:
            case TDecodeResult::Damaged: AddHistory(a.MsgId, info.FileName); break;
            case TDecodeResult::Failed: AddHistory(a.MsgId, {}); break;
            case TDecodeResult::Incomplete: break;
            }
            ::unlink(workPath.c_str());
            ++attempts;
            ReportLatestText(NT_ARTICLECOUNT, QString::number(attempts) + QStringLiteral(" of ") + QString::number(n));
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}
