#include "app/command_line.h"

#include "app/command_arguments.h"
#include "app/many_files.h"
#include "app/usage.h"

#include "crop/model/auto_crop_job.h"
#include "crop/model/crop_run.h"
#include "crop/model/recipe.h"
#include "crop/model/restore_job.h"
#include "platform/file_identity.h"
#include "platform/file_names.h"
#include "platform/notification.h"
#include "platform/temp_files.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <filesystem>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <variant>

namespace app {
namespace {

// The password typed on the terminal without echo; nothing at the end of
// the input.
std::optional<platform::Secret> AskPasswordOnTerminal(const QString &input) {
    platform::Secret::KeepOutOfDumps();
    std::fprintf(stderr, "Password for %s: ", platform::NativePath(input).c_str());
    std::fflush(stderr);
    termios before{};
    const bool tty = ::tcgetattr(0, &before) == 0;
    if (tty) {
        termios quiet = before;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(0, TCSAFLUSH, &quiet);
    }
    std::string typed;
    typed.reserve(4096);  // one buffer, wiped at the end
    bool ended = false;
    for (char c;;) {
        const ssize_t n = ::read(0, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ended = typed.empty();
            break;
        }
        if (c == '\n')
            break;
        if (typed.size() + 1 < typed.capacity())
            typed.push_back(c);
    }
    if (tty)
        ::tcsetattr(0, TCSAFLUSH, &before);
    std::fputc('\n', stderr);
    if (ended)
        return std::nullopt;
    platform::Secret secret(typed);
    ::explicit_bzero(typed.data(), typed.capacity());
    return secret;
}

// What went wrong, in one line; exit code 1.
int Failed(const QString &reason) {
    std::fprintf(stderr, "orvane: %s\n", platform::NativePath(reason).c_str());
    return 1;
}

// A fresh temporary file of this process's own, deleted at its end; empty
// with the reason when none can be made.
QString TemporaryFile(std::string_view suffix, QString &reason) {
    std::string path;
    if (platform::MakeTempFileName(1, path, suffix) == 0) {
        reason = QStringLiteral("no temporary file can be made (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return {};
    }
    // Gone also when the program is told to end (the folder once empty).
    crop::CropRun::RemoveOnTermination(path);
    crop::CropRun::RemoveOnTermination(platform::PrivateTempFolder());
    return platform::PathFromNative(path);
}

// Copies what `from` gives to `to` until its end; false on a failure.
bool CopyAll(int from, int to) {
    std::array<char, 1 << 16> buffer;
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        for (ssize_t put = 0; put < n;) {
            const ssize_t m = ::write(to, buffer.data() + put, size_t(n - put));
            if (m < 0 && errno == EINTR)
                continue;
            if (m <= 0)
                return false;
            put += m;
        }
    }
}

// What standard input holds, in a temporary file: a PDF is read from its
// end. Its name; empty with the reason when it cannot be kept.
QString FromStandardInput(QString &reason) {
    if (::isatty(0) == 1) {
        reason = QStringLiteral("standard input is a terminal; send a PDF into it through a pipe");
        return {};
    }
    const QString path = TemporaryFile(".pdf", reason);
    if (path.isEmpty())
        return {};
    const int fd = platform::OpenTempFile(platform::NativePath(path));
    const bool copied = fd >= 0 && CopyAll(0, fd);
    const int error = errno;
    if (fd >= 0 && ::close(fd) != 0 && copied) {
        reason = QStringLiteral("standard input cannot be kept in %1 (%2)")
                     .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return {};
    }
    if (!copied) {
        reason = QStringLiteral("standard input cannot be kept in %1 (%2)")
                     .arg(path, QString::fromLocal8Bit(std::strerror(error)));
        return {};
    }
    return path;
}

// The copy at `path` written to standard output.
bool ToStandardOutput(const QString &path, QString &reason) {
    const int fd = ::open(platform::NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    const bool copied = fd >= 0 && CopyAll(fd, 1);
    if (!copied)
        reason = QStringLiteral("the copy cannot be written to standard output (%1)")
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
    if (fd >= 0)
        ::close(fd);
    return copied;
}

// One line of JSON on standard output telling how a file ended.
void PrintJson(const FileResult &r) {
    QJsonObject o{{QStringLiteral("input"), r.file.input},
                  {QStringLiteral("output"), r.file.output},
                  {QStringLiteral("ok"), r.ok}};
    if (r.ok) {
        o.insert(QStringLiteral("pages"), r.report.pages);
        o.insert(QStringLiteral("cropped"), r.report.cropped);
        o.insert(QStringLiteral("blank"), r.report.blank);
        o.insert(QStringLiteral("left_out"), r.report.leftOut);
    } else {
        o.insert(QStringLiteral("reason"), r.reason);
    }
    o.insert(QStringLiteral("seconds"), std::round(r.seconds * 1000) / 1000);
    QJsonArray warnings;
    for (const std::string &warning : r.report.warnings)
        warnings.append(QString::fromStdString(warning));
    o.insert(QStringLiteral("warnings"), warnings);
    QJsonArray notes;  // what the crop tool said of the file
    for (const std::string &note : r.report.toolNotes)
        notes.append(QString::fromStdString(note.rfind("quorrel: ", 0) == 0 ? note.substr(9) : note));
    o.insert(QStringLiteral("notes"), notes);
    const QByteArray text = QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
}

int Usage(const QString &problem) {
    std::fprintf(stderr, "orvane: %s\nTry 'orvane --help'.\n", platform::NativePath(problem).c_str());
    return 2;
}

// Crops as `line` asks, telling how it went on the standard streams; the
// exit code.
int RunCrop(CommandLine &line) {
    crop::AutoCropJob &job = line.job;
    const bool wantReport = line.wantReport;
    const bool terminal = ::isatty(2) == 1 && !line.quiet;
    QElapsedTimer took;
    took.start();
    // Told to stop, the run stops the crop tool and waits for it: no copy
    // appears after the program has ended.
    crop::CropRun::StopToolsOnTermination();
    // A pipe on either side goes through a temporary file.
    const QString givenInput = job.input, givenOutput = job.output;
    QString problem;
    if (givenInput == QLatin1String("-") && (job.input = FromStandardInput(problem)).isEmpty())
        return Failed(problem);
    if (givenOutput == QLatin1String("-")) {
        if (::isatty(1) == 1)
            return Failed(QStringLiteral("standard output is a terminal; send the copy into a file or a pipe"));
        if ((job.output = TemporaryFile(".pdf", problem)).isEmpty())
            return Failed(problem);
    }
    crop::AutoCropProgress progress;
    if (terminal)
        progress = [](const char *phase, int done, int total) {
            std::fprintf(stderr, "\rorvane: %s: page %d of %d\033[K", phase, done, total);
            std::fflush(stderr);
        };
    crop::AutoCropReport report;
    auto askReport = [wantReport](crop::AutoCropReport &r) {
        r.wantReport = wantReport;
        r.onReport = [](const std::string &json) {
            std::fputs(json.c_str(), stdout);
            std::fflush(stdout);
        };
    };
    askReport(report);
    // Told to stop, the run stops the crop tool and waits for it: no copy
    // appears after the program has ended.
    crop::CropRun::StopToolsOnTermination();
    QString reason;
    // A file that costs more memory than there is fails, and says so.
    auto run = [&] {
        try {
            return crop::AutoCropFile(job, report, reason, progress);
        } catch (const std::bad_alloc &) {
            reason = QStringLiteral("there is not enough memory to crop %1").arg(job.input);
            return false;
        }
    };
    bool ok = run();
    // A locked input: asked for on a terminal, a few times, unless the
    // password came with --password-file.
    const bool given = job.password != nullptr;
    for (int tries = 0; !ok && !given && tries < 3 && ::isatty(0) == 1 &&
                        (report.openFailure == render::OpenFailure::NeedsPassword ||
                         report.openFailure == render::OpenFailure::WrongPassword);
         ++tries) {
        if (report.openFailure == render::OpenFailure::WrongPassword)
            std::fputs("orvane: that is not its password\n", stderr);
        std::optional<platform::Secret> password = AskPasswordOnTerminal(job.input);
        if (!password)
            break;
        job.password = std::make_shared<const platform::Secret>(std::move(*password));
        report = {};
        askReport(report);
        ok = run();
    }
    if (!ok && report.openFailure == render::OpenFailure::NeedsPassword)
        reason = QStringLiteral("%1 needs a password (use --password-file)").arg(givenInput);
    if (givenInput == QLatin1String("-"))
        reason.replace(QStringLiteral("\"%1\"").arg(job.input), QStringLiteral("standard input"));
    if (givenOutput == QLatin1String("-"))
        reason.replace(QStringLiteral("\"%1\"").arg(job.output), QStringLiteral("standard output"));
    if (terminal)
        std::fputs("\r\033[K", stderr);
    if (!line.quiet) {
        for (const std::string &warning : report.warnings)
            std::fprintf(stderr, "orvane: warning: %s\n", warning.c_str());
        for (const std::string &note : report.toolNotes)
            std::fprintf(stderr, "%s\n", note.c_str());
    }
    if (ok && givenOutput == QLatin1String("-"))
        ok = ToStandardOutput(job.output, reason);
    if (line.json) {
        FileResult result{{givenInput, givenOutput, {}}, ok, reason, report, double(took.nsecsElapsed()) / 1e9};
        PrintJson(result);
    }
    if (!ok)
        return Failed(reason);
    if (terminal) {
        std::error_code failed;
        std::fprintf(stderr, "orvane: wrote %s: %d of %d pages cropped, %d blank%s%s\n",
                     std::filesystem::absolute(platform::NativePath(job.output), failed).c_str(), report.cropped,
                     report.pages, report.blank,
                     job.options.deskew ? (", " + std::to_string(report.straightened) + " straightened").c_str() : "",
                     report.leftOut > 0 ? (", " + std::to_string(report.leftOut) + " left out").c_str() : "");
        std::string marks;
        static const char *const kMarks[3] = {"running heads", "page numbers", "stamps"};
        for (int kind = 0; kind < 3; ++kind)
            if (report.marksLeftOut[kind] > 0)
                marks += std::string(marks.empty() ? "" : ", ") + kMarks[kind] + " on " +
                         std::to_string(report.marksLeftOut[kind]) + " pages";
        if (!marks.empty())
            std::fprintf(stderr, "orvane: left out of the crops: %s\n", marks.c_str());
        for (const crop::Outlier &o : report.outliers)
            std::fprintf(stderr, "orvane: check page %d: %s\n", o.page, o.reason.c_str());
    }
    return 0;
}

// Crops every file of `line.many` as the line asks, a few at once, telling
// of each as it ends; the exit code.
int RunMany(CommandLine &line) {
    const ManyFiles &many = *line.many;
    crop::CropRun::StopToolsOnTermination();
    if (!many.outDir.isEmpty()) {
        std::error_code failed;
        std::filesystem::create_directories(platform::NativePath(many.outDir), failed);
        const platform::FileIdentity made = platform::IdentityOf(platform::NativePath(many.outDir));
        if (made.exists && !made.folder)
            return Failed(QStringLiteral("%1 is not a folder; the copies cannot be written into it").arg(many.outDir));
        if (failed || !made.folder)
            return Failed(QStringLiteral("the folder %1 cannot be made (%2)")
                              .arg(many.outDir, QString::fromLocal8Bit(failed.message().c_str())));
    }
    // Copies beside their inputs: those of an earlier run are no inputs.
    std::vector<FileJob> files =
        ExpandInputs(many.inputs, many.recursive, many.outDir, many.outDir.isEmpty() ? many.suffix : QString());
    if (files.empty())
        return Failed(
            QStringLiteral("the folders given hold no PDF file%1")
                .arg(many.recursive ? QString() : QStringLiteral(" (--recursive looks in their subfolders)")));
    PlanOutputs(files, many.outDir, many.suffix, many.overwrite);
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    const Sharing sharing = ShareCores(many.jobs > 0 ? many.jobs : cores, int(files.size()), cores);
    const bool terminal = ::isatty(2) == 1 && !line.quiet;
    bool progressShown = false;
    QStringList told;  // for the notification
    int written = 0, failed = 0;
    long pages = 0;
    QElapsedTimer clock;
    clock.start();
    auto ended = [&](const FileResult &r) {
        if (progressShown) {
            std::fputs("\r\033[K", stderr);
            progressShown = false;
        }
        (r.ok ? written : failed) += 1;
        pages += r.report.pages;
        const QString name =
            platform::PathFromNative(std::filesystem::path(platform::NativePath(r.file.input)).filename().string());
        told << (r.ok ? QStringLiteral("%1: %2 pages").arg(name).arg(r.report.pages)
                      : QStringLiteral("%1 failed: %2").arg(name, r.reason));
        const std::string in = platform::NativePath(r.file.input), out = platform::NativePath(r.file.output);
        if (line.json)
            PrintJson(r);
        else if (!r.ok)
            std::printf("failed %s: %s\n", in.c_str(), platform::NativePath(r.reason).c_str());
        else if (!line.quiet)
            std::printf("ok %s -> %s %d page%s %.1f s\n", in.c_str(), out.c_str(), r.report.pages,
                        r.report.pages == 1 ? "" : "s", r.seconds);
        std::fflush(stdout);
        if (!line.quiet) {
            for (const std::string &warning : r.report.warnings)
                std::fprintf(stderr, "orvane: %s: warning: %s\n", in.c_str(), warning.c_str());
            // What the crop tool said of the file (repaired, written whole).
            for (std::string note : r.report.toolNotes) {
                if (note.rfind("quorrel: ", 0) == 0)
                    note.erase(0, 9);
                std::fprintf(stderr, "orvane: %s: %s\n", in.c_str(), note.c_str());
            }
        }
    };
    auto progress = [&](const RunProgress &p) {
        if (!terminal)
            return;
        std::string left;
        if (p.pagesDone > 0 && p.filesBegun > 0) {
            const double perFile = double(p.pagesKnown) / p.filesBegun;
            const double toDo = double(p.pagesKnown - p.pagesDone) + perFile * p.filesWaiting;
            const double seconds = toDo * p.seconds / double(p.pagesDone);
            left = ", about " + std::to_string(int(std::ceil(std::max(seconds, 0.0)))) + " s left";
        }
        std::fprintf(stderr, "\rorvane: %d of %d files, %ld pages%s\033[K", p.filesDone, p.files, p.pagesDone,
                     left.c_str());
        std::fflush(stderr);
        progressShown = true;
    };
    RunFiles(line.job, files, sharing, ended, progress);
    if (progressShown)
        std::fputs("\r\033[K", stderr);
    if (!line.quiet)
        std::fprintf(stderr, "orvane: %d file%s: %d written, %d failed, %ld page%s in %.1f s\n", written + failed,
                     written + failed == 1 ? "" : "s", written, failed, pages, pages == 1 ? "" : "s",
                     double(clock.nsecsElapsed()) / 1e9);
    if (many.notify) {
        const QString summary =
            failed == 0 ? (written == 1 ? QStringLiteral("1 PDF file cropped")
                                        : QStringLiteral("%1 PDF files cropped").arg(written))
                        : QStringLiteral("%1 of %2 PDF files could not be cropped").arg(failed).arg(written + failed);
        platform::Notify(summary, told.join(QLatin1Char('\n')), failed > 0);
    }
    return failed > 0 ? 1 : 0;
}

// Prints the recipe the copy was made with, as it records it.
int RunRecipeFrom(const CommandLine &line) {
    crop::CropRun::Job job{crop::CropRun::ToolPath(), {}, line.recipeFrom, {}};
    job.password = line.job.password;
    QByteArray recipe;
    QString reason;
    if (!crop::CropRun::RecipeOf(job, recipe, reason))
        return Failed(reason.contains(QLatin1String("password")) && !line.job.password
                          ? QStringLiteral("%1 (a locked copy needs --password-file)").arg(reason)
                          : reason);
    // What a file says is printed only when it is a recipe.
    crop::Recipe read;
    std::string why;
    if (!crop::ParseRecipe(recipe.toStdString(), read, why))
        return Failed(QStringLiteral("%1 records something that is not a recipe (%2)")
                          .arg(line.recipeFrom, QString::fromStdString(why)));
    std::fwrite(recipe.constData(), 1, size_t(recipe.size()), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// Writes the original the copy holds, telling how it went; the exit code.
int RunRestore(const CommandLine &line) {
    const bool terminal = ::isatty(2) == 1;
    QString reason;
    const bool ok = crop::RestoreOriginal(line.job.input, line.job.output, reason, [terminal](int percent) {
        if (terminal) {
            std::fprintf(stderr, "\rorvane: restoring: %d %%\033[K", percent);
            std::fflush(stderr);
        }
    });
    if (terminal)
        std::fputs("\r\033[K", stderr);
    if (!ok) {
        std::fprintf(stderr, "orvane: %s\n", platform::NativePath(reason).c_str());
        return 1;
    }
    if (terminal) {
        std::error_code failed;
        std::fprintf(stderr, "orvane: wrote %s, the original of %s\n",
                     std::filesystem::absolute(platform::NativePath(line.job.output), failed).c_str(),
                     platform::NativePath(line.job.input).c_str());
    }
    return 0;
}

}  // namespace

bool WantsCommandLine(int argc, char **argv) {
    // The toolkit's own options, which the window takes (with one dash or
    // two); any other option is this program's, or wrong.
    static const char *const kToolkit[] = {"platform",
                                           "platformpluginpath",
                                           "platformtheme",
                                           "plugin",
                                           "qwindowgeometry",
                                           "qwindowicon",
                                           "qwindowtitle",
                                           "reverse",
                                           "session",
                                           "style",
                                           "stylesheet",
                                           "widgetcount",
                                           "display",
                                           "geometry",
                                           "title",
                                           "name",
                                           "visual",
                                           "fontengine",
                                           "nograb",
                                           "dograb",
                                           "sync",
                                           "qmljsdebugger"};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h")
            return true;
        if (arg.rfind("--", 0) != 0 || arg == "--")
            continue;
        const std::string name =
            arg.substr(2, arg.find('=') == std::string::npos ? std::string::npos : arg.find('=') - 2);
        if (std::find(std::begin(kToolkit), std::end(kToolkit), name) == std::end(kToolkit))
            return true;
    }
    return false;
}

int RunCommandLine(int argc, char **argv) {
    ParsedCommandLine parsed = ParseCommandLine(argc, argv);
    if (std::holds_alternative<ShowHelp>(parsed)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (std::holds_alternative<ShowVersion>(parsed)) {
        std::fputs("orvane " ORVANE_VERSION "\n", stdout);
        return 0;
    }
    if (const UsageError *wrong = std::get_if<UsageError>(&parsed))
        return Usage(wrong->problem);
    if (const PasswordFileError *unread = std::get_if<PasswordFileError>(&parsed)) {
        std::fprintf(stderr, "orvane: %s\n", unread->reason.c_str());
        return 1;
    }
    CommandLine &line = std::get<CommandLine>(parsed);
    if (!line.recipeFrom.isEmpty())
        return RunRecipeFrom(line);
    if (line.restore) {
        crop::CropRun::StopToolsOnTermination();
        return RunRestore(line);
    }
    return line.many ? RunMany(line) : RunCrop(line);
}

}  // namespace app
