#include "app/command_line.h"

#include "app/many_files.h"
#include "app/usage.h"

#include "crop/detect/page_range.h"
#include "crop/model/auto_crop_job.h"
#include "crop/model/crop_run.h"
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
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <filesystem>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <variant>

namespace app {
namespace {

// The first line of `path`, its line end left off. Read into one buffer
// of its own, wiped once the password is taken from it.
std::optional<platform::Secret> ReadPasswordFile(const std::string &path, std::string &error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = "cannot read the password file " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    platform::Secret::KeepOutOfDumps();
    std::array<char, 1 << 16> buffer;
    size_t used = 0;
    while (used < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + used, buffer.size() - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        const void *end = std::memchr(buffer.data() + used, '\n', size_t(n));
        used += size_t(n);
        if (end)
            break;
    }
    ::close(fd);
    std::string_view line(buffer.data(), used);
    line = line.substr(0, line.find('\n'));
    while (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    platform::Secret secret(line);
    ::explicit_bzero(buffer.data(), buffer.size());
    return secret;
}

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
    const QByteArray text = QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
}

int Usage(const QString &problem) {
    std::fprintf(stderr, "orvane: %s\nTry 'orvane --help'.\n", platform::NativePath(problem).c_str());
    return 2;
}

// Where the copies of many files go, and how they are run.
struct ManyFiles {
    std::vector<QString> inputs;  // as given: files and folders
    QString outDir, suffix;
    bool overwrite = false, recursive = false;
    bool notify = false;  // the end told in a desktop notification too
    int jobs = 0;         // files at once; 0 for one a core
};

// What the command line asks for, read into the job to run.
struct CommandLine {
    crop::AutoCropJob job;
    bool wantReport = false;  // --report
    bool restore = false;     // --restore: job.input is the copy
    bool json = false, quiet = false;
    std::optional<ManyFiles> many;  // instead of job.input and job.output
};

// The ways a command line ends before any crop: the help asked for, a
// wrong argument (exit code 2), a password file that cannot be read (1).
struct ShowHelp {};
struct ShowVersion {};
struct UsageError {
    QString problem;
};
struct PasswordFileError {
    std::string reason;
};
using ParsedCommandLine = std::variant<CommandLine, ShowHelp, ShowVersion, UsageError, PasswordFileError>;

// The arguments as read so far: the job, and what only the whole command
// line can be checked for.
struct Arguments {
    crop::AutoCropJob job;
    bool autoCrop = false, exact = false, contentOptions = false, wantReport = false, evenSplit = false;
    bool restore = false, anchored = false, weighted = false, scaling = false;
    bool marksOptions = false;  // --body-only, --ignore, --cap, --sensitivity
    bool json = false, quiet = false, outputGiven = false;
    ManyFiles many;  // the inputs after the first, and where their copies go
};

// A number with or without a percent sign after it ("60", "60%", "60 %").
bool ParsePercent(QString text, double &value) {
    text = text.trimmed();
    if (text.endsWith(QLatin1Char('%')))
        text = text.chopped(1).trimmed();
    bool ok = false;
    value = text.toDouble(&ok);
    return ok && std::isfinite(value);
}

// Files are named by the bytes given, whatever they are.
QString FileArgument(const char *arg) { return platform::PathFromNative(arg); }

// Takes the option `arg` that needs no value into `args`; false when it
// is not one of them.
bool TakeSwitch(const std::string &arg, Arguments &args) {
    if (arg == "--remove-hidden") {
        args.job.removeHidden = true;
    } else if (arg == "--trim-box") {
        args.job.trimBox = true;
    } else if (arg == "--report") {
        args.wantReport = true;
    } else if (arg == "--even") {
        args.evenSplit = true;
    } else if (arg == "--right-to-left") {
        args.job.rightToLeft = true;
    } else if (arg == "--uniform") {
        args.job.options.uniform = true;
        args.contentOptions = true;
    } else if (arg == "--drop-blank") {
        args.job.options.leaveOutBlank = true;
        args.contentOptions = true;
    } else if (arg == "--deskew") {
        args.job.options.deskew = true;
        args.contentOptions = true;
    } else if (arg == "--body-only") {
        args.job.options.ignore = crop::kAllMarks;
        args.contentOptions = args.marksOptions = true;
    } else if (arg == "--json") {
        args.json = true;
    } else if (arg == "--quiet" || arg == "-q") {
        args.quiet = true;
    } else if (arg == "--overwrite") {
        args.many.overwrite = true;
    } else if (arg == "--notify") {
        args.many.notify = true;
    } else if (arg == "--recursive" || arg == "-r") {
        args.many.recursive = true;
    } else {
        return false;
    }
    return true;
}

// Takes the argument at `i` into `args`, and its value (moving `i` on to
// it); how the command line ends instead, when the argument ends it.
std::optional<ParsedCommandLine> TakeArgument(int argc, char **argv, int &i, Arguments &args) {
    crop::AutoCropJob &job = args.job;
    const std::string arg = argv[i];
    auto value = [&](QString &into) {
        if (i + 1 >= argc)
            return false;
        into = FileArgument(argv[++i]);
        return true;
    };
    QString text;
    if (arg == "--help" || arg == "-h") {
        return ShowHelp{};
    } else if (arg == "--version") {
        return ShowVersion{};
    } else if (arg == "--") {  // what follows is files, whatever their names
        for (++i; i < argc; ++i)
            args.many.inputs.push_back(FileArgument(argv[i]));
    } else if (arg == "-" || arg.empty() || arg[0] != '-') {
        args.many.inputs.push_back(FileArgument(argv[i]));
    } else if (arg == "--out-dir") {
        if (!value(args.many.outDir) || args.many.outDir.isEmpty())
            return UsageError{QStringLiteral("--out-dir needs the folder to write the copies into")};
    } else if (arg == "--suffix") {
        if (!value(args.many.suffix) || args.many.suffix.isEmpty() || args.many.suffix.contains(QLatin1Char('/')))
            return UsageError{QStringLiteral("--suffix needs the text to add to each file's name, such as _cropped")};
    } else if (arg == "-j" || arg == "--jobs" || (arg.rfind("-j", 0) == 0 && arg.size() > 2)) {
        bool number = false;
        if (arg.size() > 2 && arg[1] == 'j')
            text = QString::fromStdString(arg.substr(2));
        else if (!value(text))
            text.clear();
        args.many.jobs = text.toInt(&number);
        if (!number || args.many.jobs < 1)
            return UsageError{QStringLiteral("-j needs how many files to crop at once, 1 or more")};
    } else if (arg == "--auto-crop") {
        if (!value(job.input))
            return UsageError{QStringLiteral("--auto-crop needs the PDF file to crop")};
        args.autoCrop = true;
    } else if (arg == "--crop") {
        if (!value(job.input))
            return UsageError{QStringLiteral("--crop needs the PDF file to crop")};
        args.exact = true;
    } else if (arg == "--restore") {
        if (!value(job.input))
            return UsageError{QStringLiteral("--restore needs the cropped copy to give the original of")};
        args.restore = true;
    } else if (arg == "--margins") {
        crop::Margins margins;
        std::string error;
        if (!value(text))
            return UsageError{QStringLiteral("--margins needs four margins, such as 20,20,20,20mm")};
        if (!crop::ParseMargins(text.toStdString(), margins, error))
            return UsageError{QStringLiteral("--margins: %1").arg(QString::fromStdString(error))};
        job.margins = margins;
    } else if (arg == "--drop") {
        std::vector<int> unused;
        std::string error;
        if (!value(text))
            return UsageError{QStringLiteral("--drop needs the pages to leave out, such as 3, 10-12")};
        if (!crop::ParsePageRange(text.toStdString(), 0, unused, error))
            return UsageError{QStringLiteral("--drop: %1").arg(QString::fromStdString(error))};
        job.leaveOut = text.toStdString();
    } else if (arg == "--page-size") {
        crop::PaperSize paper;
        std::string error;
        if (!value(text))
            return UsageError{QStringLiteral("--page-size needs a paper, such as A4 or 6x9in")};
        if (!crop::ParsePaperSize(text.toStdString(), paper, error))
            return UsageError{QStringLiteral("--page-size: %1").arg(QString::fromStdString(error))};
        job.paper = paper;
    } else if (arg == "--ratio-weights") {
        std::string error;
        if (!value(text))
            return UsageError{QStringLiteral("--ratio-weights needs four weights, such as 1,1,1,3")};
        if (!crop::ParseRoomWeights(text.toStdString(), job.room, error))
            return UsageError{QStringLiteral("--ratio-weights: %1").arg(QString::fromStdString(error))};
        args.weighted = true;
    } else if (arg == "--anchor") {
        if (!value(text) || !crop::ParseAnchor(text.toStdString(), job.anchor))
            return UsageError{QStringLiteral("--anchor needs where the crop goes on the paper: centre, top or spine")};
        args.anchored = true;
    } else if (arg == "--scaling") {
        if (!value(text) || (text != QLatin1String("fit") && text != QLatin1String("none")))
            return UsageError{QStringLiteral("--scaling needs fit (a crop larger than the paper drawn smaller) or "
                                             "none (cut to the paper)")};
        job.cut = text == QLatin1String("none");
        args.scaling = true;
    } else if (arg == "--rotate") {
        if (!value(text) ||
            (text != QLatin1String("90") && text != QLatin1String("180") && text != QLatin1String("270")))
            return UsageError{QStringLiteral("--rotate needs 90, 180 or 270 (degrees clockwise)")};
        job.rotate = text.toInt();
    } else if (arg == "--ratio") {
        crop::ReaderScreen screen;
        std::string error, ownError;
        if (!value(text))
            return UsageError{QStringLiteral("--ratio needs width:height, such as 3:4, or a reader's name")};
        // A reader's name, or W:H.
        const std::vector<crop::ReaderScreen> screens = crop::ReaderScreens(ownError);
        if (const crop::ReaderScreen *named = crop::FindScreen(screens, text.toStdString())) {
            screen = *named;
        } else if (!text.contains(QLatin1Char(':'))) {
            QStringList names;
            for (const crop::ReaderScreen &s : screens)
                names << QString::fromStdString(s.name);
            error = "no reader is named \"" + text.toStdString() + "\": give width:height, such as 3:4, or one of " +
                    names.join(QStringLiteral(", ")).toStdString() + ".";
        } else {
            crop::ParseRatio(text.toStdString(), screen.width, screen.height, error);
        }
        if (!error.empty())
            return UsageError{QStringLiteral("--ratio: %1%2")
                                  .arg(QString::fromStdString(error),
                                       ownError.empty()
                                           ? QString()
                                           : QStringLiteral(" (and %1)").arg(QString::fromStdString(ownError)))};
        screen.name = text.toStdString();
        job.ratio = screen;
    } else if (arg == "--to-box") {
        crop::PageBox box;
        if (!value(text) || !crop::ParsePageBox(text.toStdString(), box))
            return UsageError{QStringLiteral("--to-box needs the box to crop to: trim, bleed or art")};
        job.toBox = box;
    } else if (arg == "-o" || arg == "--output") {
        if (!value(job.output))
            return UsageError{QStringLiteral("%1 needs the file to write").arg(QString::fromStdString(arg))};
        args.outputGiven = true;
    } else if (arg == "--split") {
        crop::SplitGrid grid;
        std::string error;
        if (!value(text))
            return UsageError{QStringLiteral("--split needs a grid such as 2x1")};
        if (!crop::ParseSplitGrid(text.toStdString(), grid, error))
            return UsageError{QStringLiteral("--split: %1").arg(QString::fromStdString(error))};
        job.split = grid;
    } else if (arg == "--password-file") {
        if (!value(text))
            return UsageError{QStringLiteral("--password-file needs the file that holds the password")};
        std::string error;
        std::optional<platform::Secret> password = ReadPasswordFile(platform::NativePath(text), error);
        if (!password)
            return PasswordFileError{error};
        job.password = std::make_shared<const platform::Secret>(std::move(*password));
    } else if (arg == "--ignore") {
        std::string error;
        if (!value(text))
            return UsageError{QStringLiteral("--ignore needs the kinds of mark to leave out: heads, numbers, stamps")};
        if (!crop::ParseMarkKinds(text.toStdString(), job.options.ignore, error))
            return UsageError{QStringLiteral("--ignore: %1").arg(QString::fromStdString(error))};
        args.contentOptions = args.marksOptions = true;
    } else if (arg == "--cap") {
        double cap = 0;
        if (!value(text) || !ParsePercent(text, cap) || cap <= 0 || cap >= 100)
            return UsageError{QStringLiteral("--cap needs the most of a page a crop may cut away, a percent above 0 "
                                             "and below 100, such as 60")};
        job.options.cap = cap;
        args.contentOptions = args.marksOptions = true;
    } else if (arg == "--sensitivity") {
        double sensitivity = 0;
        if (!value(text) || !ParsePercent(text, sensitivity) || sensitivity < 0 || sensitivity > 100 ||
            sensitivity != std::trunc(sensitivity))
            return UsageError{QStringLiteral("--sensitivity needs a whole number from 0 (only clear print counts) to "
                                             "100 (the faintest marks count); 50 is the usual")};
        job.options.sensitivity = int(sensitivity);
        args.contentOptions = args.marksOptions = true;
    } else if (arg == "--margin") {
        crop::SideMargins sides;
        std::string error;
        if (!value(text))
            return UsageError{QStringLiteral("--margin needs the margin round the content, such as 10 or 5,5,5,15mm")};
        if (!crop::ParseSideMargins(text.toStdString(), sides, error))
            return UsageError{QStringLiteral("--margin: %1").arg(QString::fromStdString(error))};
        if (!sides.innerOuter && sides.left == sides.top && sides.left == sides.right && sides.left == sides.bottom)
            job.options.margin = sides.left;  // one for every side
        else
            job.options.sides = sides;
        args.contentOptions = true;
    } else if (arg == "--pages") {
        if (!value(text))
            return UsageError{QStringLiteral("--pages needs the pages to crop, such as all, odd, even or 5-40")};
        std::vector<int> unused;
        std::string error;
        if (!crop::ParsePageSet(text.toStdString(), job.options.pages)) {
            // The form now; whether the pages exist once the file is open.
            if (!crop::ParsePageRange(text.toStdString(), 0, unused, error))
                return UsageError{QStringLiteral("--pages: %1").arg(QString::fromStdString(error))};
            job.options.range = text.toStdString();
        }
    } else if (!TakeSwitch(arg, args)) {
        return UsageError{QStringLiteral("unknown argument \"%1\"").arg(FileArgument(argv[i]))};
    }
    return std::nullopt;
}

// What is wrong with where the copies go, if anything: -o names one, and
// --out-dir or --suffix the copies of one file or many.
std::optional<QString> OutputProblem(const Arguments &args) {
    const ManyFiles &many = args.many;
    const bool several = !many.inputs.empty();
    const bool named = !many.outDir.isEmpty() || !many.suffix.isEmpty();
    if (args.outputGiven && named)
        return QStringLiteral("-o names the copy of one file, --out-dir and --suffix the copies of several; give "
                              "one or the other");
    if (several && args.outputGiven)
        return QStringLiteral("-o names the copy of one file; for several, give --out-dir DIR or --suffix TEXT");
    if (!named && (many.jobs > 0 || many.recursive || many.overwrite || many.notify))
        return QStringLiteral("-j, --recursive, --overwrite and --notify go with --out-dir or --suffix");
    if (named && args.wantReport)
        return QStringLiteral("--report tells of one copy; give it with -o OUT.pdf");
    if (named && (args.job.input == QLatin1String("-") ||
                  std::find(many.inputs.begin(), many.inputs.end(), QStringLiteral("-")) != many.inputs.end()))
        return QStringLiteral("standard input (-) is one file; give it with -o OUT.pdf");
    if (!args.outputGiven && !named)
        return QStringLiteral("-o OUT.pdf is missing (or --out-dir DIR or --suffix TEXT for several files)");
    if (args.outputGiven && args.job.output.isEmpty())
        return QStringLiteral("-o OUT.pdf is missing");
    return std::nullopt;
}

// What is wrong with the options given together, if anything.
std::optional<QString> CombinationProblem(const Arguments &args) {
    const crop::AutoCropJob &job = args.job;
    if (args.restore) {
        if (args.autoCrop || args.exact)
            return QStringLiteral("--restore gives back an original; it cannot be given with --auto-crop or --crop");
        if (job.margins || job.toBox || job.paper || job.ratio || job.rotate || !job.leaveOut.empty() || job.split ||
            job.password || job.removeHidden || job.trimBox || args.wantReport || args.contentOptions ||
            !job.options.range.empty() || job.options.pages != crop::PageSet::All || job.rightToLeft ||
            args.evenSplit || !args.many.inputs.empty() || !args.many.outDir.isEmpty() || !args.many.suffix.isEmpty() ||
            args.json || args.many.jobs > 0 || args.many.recursive || args.many.overwrite || args.many.notify)
            return QStringLiteral("--restore takes only -o ORIGINAL.pdf");
        if (job.output.isEmpty())
            return QStringLiteral("-o ORIGINAL.pdf is missing");
        return std::nullopt;
    }
    if (args.autoCrop && args.exact)
        return QStringLiteral("--auto-crop and --crop are two ways to crop; give one");
    if (!args.autoCrop && !args.exact)
        return QStringLiteral("--auto-crop IN.pdf or --crop IN.pdf is missing");
    if (args.weighted && !job.ratio)
        return QStringLiteral("--ratio-weights shares the room that --ratio adds");
    if (args.anchored && !job.paper)
        return QStringLiteral("--anchor places the crop on the paper of --page-size");
    if (args.scaling && !job.paper)
        return QStringLiteral("--scaling tells how a crop goes on the paper of --page-size");
    if (job.paper && job.ratio)
        return QStringLiteral("--page-size and --ratio are two ways to shape the pages; give one");
    if (job.split && (job.paper || job.ratio))
        return QStringLiteral("--page-size and --ratio shape whole pages; they cannot be given with --split");
    if (job.margins && job.toBox)
        return QStringLiteral("--margins and --to-box are two ways to crop; give one");
    if (args.exact && !job.margins && !job.toBox)
        return QStringLiteral("--crop needs --margins L,T,R,B or --to-box trim|bleed|art");
    if (args.autoCrop && job.toBox)
        return QStringLiteral("--to-box goes with --crop; --auto-crop finds the content");
    if (args.autoCrop && job.margins)
        return QStringLiteral("--margins goes with --crop; --auto-crop finds the content (its --margin adds points "
                              "round it)");
    // Read right to left, a book's spine is right of its odd pages.
    const bool spineSide =
        (job.paper && job.anchor == crop::Anchor::Spine) || (job.options.sides && job.options.sides->innerOuter);
    if (job.rightToLeft && !job.split && !spineSide)
        return QStringLiteral("--right-to-left goes with --split, --anchor spine or inner and outer margins");
    if (job.split && args.exact)
        return QStringLiteral("--split goes with --auto-crop");
    if (args.evenSplit && !job.split)
        return QStringLiteral("--even goes with --split");
    if (args.exact && args.contentOptions)
        return QStringLiteral("--uniform, --margin, --deskew, --drop-blank, --body-only, --ignore, --cap and "
                              "--sensitivity go with --auto-crop, not --crop");
    if (job.split && job.options.sides)
        return QStringLiteral("--split takes one margin round each cell, such as --margin 10");
    if (job.split && args.marksOptions)
        return QStringLiteral("--body-only, --ignore, --cap and --sensitivity measure whole pages; they cannot be "
                              "given with --split");
    if (job.split && job.options.deskew)
        return QStringLiteral("--deskew straightens whole pages; it cannot be given with --split");
    return OutputProblem(args);
}

// The arguments read into a job, or how the command line ends without one.
// A password file is read where it stands among the arguments.
ParsedCommandLine ParseCommandLine(int argc, char **argv) {
    Arguments args;
    for (int i = 1; i < argc; ++i) {
        if (std::optional<ParsedCommandLine> end = TakeArgument(argc, argv, i, args))
            return std::move(*end);
    }
    if (std::optional<QString> problem = CombinationProblem(args))
        return UsageError{*problem};
    if (args.job.split)
        args.job.split->even = args.evenSplit;
    if (args.job.rightToLeft && args.job.options.sides)  // read right to left, the spine is right of odd pages
        args.job.options.sides->spineRight = true;
    CommandLine line{std::move(args.job), args.wantReport, args.restore, args.json, args.quiet, std::nullopt};
    if (!args.many.outDir.isEmpty() || !args.many.suffix.isEmpty()) {
        args.many.inputs.insert(args.many.inputs.begin(), line.job.input);
        line.job.input.clear();
        line.many = std::move(args.many);
    }
    return line;
}

// Crops as `line` asks, telling how it went on the standard streams; the
// exit code.
int RunCrop(CommandLine &line) {
    crop::AutoCropJob &job = line.job;
    const bool wantReport = line.wantReport;
    const bool terminal = ::isatty(2) == 1 && !line.quiet;
    QElapsedTimer took;
    took.start();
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
        if (failed || !platform::IdentityOf(platform::NativePath(many.outDir)).folder)
            return Failed(QStringLiteral("the folder %1 cannot be made (%2)")
                              .arg(many.outDir, QString::fromLocal8Bit(failed.message().c_str())));
    }
    const std::vector<QString> inputs = ExpandInputs(many.inputs, many.recursive, many.outDir, many.suffix);
    if (inputs.empty())
        return Failed(
            QStringLiteral("the folders given hold no PDF file%1")
                .arg(many.recursive ? QString() : QStringLiteral(" (--recursive looks in their subfolders)")));
    const std::vector<FileJob> files = PlanOutputs(inputs, many.outDir, many.suffix, many.overwrite);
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
        if (!line.quiet)
            for (const std::string &warning : r.report.warnings)
                std::fprintf(stderr, "orvane: %s: warning: %s\n", in.c_str(), warning.c_str());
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
        std::fprintf(stderr, "orvane: %d file%s: %d written, %d failed, %ld pages in %.1f s\n", written + failed,
                     written + failed == 1 ? "" : "s", written, failed, pages, double(clock.nsecsElapsed()) / 1e9);
    if (many.notify) {
        const QString summary =
            failed == 0 ? (written == 1 ? QStringLiteral("1 PDF file cropped")
                                        : QStringLiteral("%1 PDF files cropped").arg(written))
                        : QStringLiteral("%1 of %2 PDF files could not be cropped").arg(failed).arg(written + failed);
        platform::Notify(summary, told.join(QLatin1Char('\n')), failed > 0);
    }
    return failed > 0 ? 1 : 0;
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
    if (line.restore) {
        crop::CropRun::StopToolsOnTermination();
        return RunRestore(line);
    }
    return line.many ? RunMany(line) : RunCrop(line);
}

}  // namespace app
