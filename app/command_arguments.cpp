#include "app/command_arguments.h"

#include "crop/detect/page_range.h"
#include "crop/model/recipe.h"
#include "platform/file_names.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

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

// The arguments as read so far: the job, and what only the whole command
// line can be checked for.
struct Arguments {
    crop::AutoCropJob job;
    bool autoCrop = false, exact = false, contentOptions = false, wantReport = false, evenSplit = false;
    bool restore = false, anchored = false, weighted = false, scaling = false;
    bool marksOptions = false;  // --body-only, --ignore, --cap, --sensitivity
    bool json = false, quiet = false, outputGiven = false;
    ManyFiles many;          // the inputs after the first, and where their copies go
    crop::Recipe made;       // the options of a recipe given, as they stand at the end
    std::string recipeMode;  // "auto" or "margins" when a recipe says so
    QString recipeFrom;      // --recipe-from: the copy whose recipe is asked for
    QString recipePath;      // --recipe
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
    } else if (arg == "--recipe-from") {
        if (!value(args.recipeFrom) || args.recipeFrom.isEmpty())
            return UsageError{QStringLiteral("--recipe-from needs the cropped copy whose recipe to print")};
    } else if (arg == "--") {  // what follows is files, whatever their names
        for (++i; i < argc; ++i)
            args.many.inputs.push_back(FileArgument(argv[i]));
    } else if (arg == "-" || arg.empty() || arg[0] != '-') {
        args.many.inputs.push_back(FileArgument(argv[i]));
    } else if (arg == "--out-dir") {
        if (!value(args.many.outDir) || args.many.outDir.isEmpty())
            return UsageError{QStringLiteral("--out-dir needs the folder to write the copies into")};
    } else if (arg == "--suffix") {
        if (!value(args.many.suffix) || args.many.suffix.isEmpty())
            return UsageError{QStringLiteral("--suffix needs the text to add to each file's name, such as _cropped")};
        if (args.many.suffix.contains(QLatin1Char('/')))
            return UsageError{QStringLiteral("--suffix is added to each file's name; it cannot hold a /")};
    } else if (arg == "-j" || arg == "--jobs" || (arg.rfind("-j", 0) == 0 && arg.size() > 2)) {
        bool number = false;
        if (arg.size() > 2 && arg[1] == 'j')
            text = QString::fromStdString(arg.substr(2));
        else if (!value(text))
            text.clear();
        args.many.jobs = text.toInt(&number);
        if (!number || args.many.jobs < 1)
            return UsageError{QStringLiteral("-j needs how many files to crop at once, 1 or more")};
    } else if (arg == "--auto-crop" || arg == "--crop") {
        // The file to crop follows, or is given elsewhere on the line.
        const bool fileNext = i + 1 < argc && (argv[i + 1][0] != '-' || std::strcmp(argv[i + 1], "-") == 0);
        if (fileNext)
            value(job.input);
        (arg == "--crop" ? args.exact : args.autoCrop) = true;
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
        job.options.margin = 0;  // what a recipe said before goes
        job.options.sides.reset();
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
        job.options.pages = crop::PageSet::All;  // what a recipe said before goes
        job.options.range.clear();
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

// Takes the argument at `i` as TakeArgument does, and keeps what a recipe
// holds of it in `args.made`.
std::optional<ParsedCommandLine> TakeAndRecord(int argc, char **argv, int &i, Arguments &args) {
    const int at = i;
    const std::string arg = argv[i];
    std::optional<ParsedCommandLine> end = TakeArgument(argc, argv, i, args);
    bool isSwitch = false;
    if (!end && arg.rfind("--", 0) == 0 && crop::IsRecipeKey(arg.substr(2), &isSwitch) && arg != "--crop")
        args.made.Set(arg.substr(2), isSwitch ? std::string("yes") : (i > at ? std::string(argv[i]) : std::string()));
    return end;
}

// Takes the options of `recipe` (read from `name`) into `args`; how the
// command line ends instead when one is wrong.
std::optional<ParsedCommandLine> TakeRecipeSteps(const crop::Recipe &recipe, const QString &name, Arguments &args) {
    for (size_t k = 0; k < recipe.steps.size(); ++k) {
        const auto &[key, value] = recipe.steps[k];
        if (key == "crop") {
            args.recipeMode = value;
            continue;
        }
        bool isSwitch = false;
        crop::IsRecipeKey(key, &isSwitch);
        if (isSwitch && value == "no")
            continue;
        std::vector<std::string> tokens{"orvane", "--" + key};
        if (!isSwitch)
            tokens.push_back(value);
        std::vector<char *> argv;
        for (std::string &token : tokens)
            argv.push_back(token.data());
        int i = 1;
        std::optional<ParsedCommandLine> end = TakeAndRecord(int(argv.size()), argv.data(), i, args);
        if (const UsageError *wrong = end ? std::get_if<UsageError>(&*end) : nullptr) {
            QString problem = wrong->problem;  // shown as text, whatever the file held
            for (QChar &c : problem)
                if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                    c = QLatin1Char('?');
            return UsageError{QStringLiteral("the recipe %1, line %2: %3").arg(name).arg(recipe.lines[k]).arg(problem)};
        }
        if (end)
            return end;
    }
    return std::nullopt;
}

// Takes the options of the recipe at `path` into `args`; how the command
// line ends instead when the recipe cannot be read or is not one.
std::optional<ParsedCommandLine> TakeRecipe(const QString &path, Arguments &args) {
    args.recipePath = path;
    crop::Recipe recipe;
    QString error;
    if (!ReadRecipeFile(path, recipe, error))
        return UsageError{error};
    return TakeRecipeSteps(recipe, path, args);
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
    if (args.job.output == QLatin1String("-") && (args.wantReport || args.json))
        return QStringLiteral("-o - sends the copy to standard output; --report and --json would be mixed into it");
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
        if (job.input == QLatin1String("-") || job.output == QLatin1String("-"))
            return QStringLiteral("--restore reads a copy from a file and writes the original to a file; - is no file "
                                  "here");
        return std::nullopt;
    }
    if (args.autoCrop && args.exact)
        return QStringLiteral("--auto-crop and --crop are two ways to crop; give one");
    if (!args.autoCrop && !args.exact)
        return args.recipePath.isEmpty() ? QStringLiteral("--auto-crop IN.pdf or --crop IN.pdf is missing")
                                         : QStringLiteral("the recipe says neither crop = auto nor crop = margins");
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

}  // namespace

bool ReadRecipeFile(const QString &path, crop::Recipe &recipe, QString &error) {
    // Named by the bytes given, whatever they are.
    const int fd = ::open(platform::NativePath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error =
            QStringLiteral("the recipe %1 cannot be read (%2)").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    constexpr size_t kMost = 1 << 20;  // a recipe is a few lines
    std::string text;
    std::array<char, 1 << 16> buffer;
    int failure = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            failure = errno;
        if (n <= 0 || text.size() > kMost)
            break;
        text.append(buffer.data(), size_t(n));
    }
    ::close(fd);
    if (failure != 0) {
        error = QStringLiteral("the recipe %1 cannot be read (%2)")
                    .arg(path, QString::fromLocal8Bit(std::strerror(failure)));
        return false;
    }
    if (text.size() > kMost) {
        error = QStringLiteral("%1 is no recipe: it is larger than 1 MB").arg(path);
        return false;
    }
    std::string why;
    if (!crop::ParseRecipe(text, recipe, why)) {
        error = QStringLiteral("the recipe %1, %2").arg(path, QString::fromStdString(why));
        return false;
    }
    return true;
}

bool JobOfRecipe(const crop::Recipe &recipe, const QString &name, crop::AutoCropJob &job, bool &autoCrop,
                 QString &error) {
    Arguments args;
    if (std::optional<ParsedCommandLine> end = TakeRecipeSteps(recipe, name, args)) {
        const UsageError *wrong = std::get_if<UsageError>(&*end);
        error = wrong ? wrong->problem : QStringLiteral("the recipe %1 cannot be used").arg(name);
        return false;
    }
    // Checked as a command line of one file would be.
    args.autoCrop = args.recipeMode != "margins";
    args.exact = !args.autoCrop;
    args.job.input = args.job.output = QStringLiteral("-");
    args.outputGiven = true;
    if (std::optional<QString> problem = CombinationProblem(args)) {
        error = QStringLiteral("the recipe %1: %2").arg(name, *problem);
        return false;
    }
    if (args.job.split)
        args.job.split->even = args.evenSplit;
    if (args.job.rightToLeft && args.job.options.sides)
        args.job.options.sides->spineRight = true;
    job = std::move(args.job);
    job.input.clear();
    job.output.clear();
    autoCrop = args.autoCrop;
    return true;
}

ParsedCommandLine ParseCommandLine(int argcGiven, char **argvGiven) {
    // "--name=value" is "--name value".
    std::vector<std::string> tokens;
    for (int i = 0; i < argcGiven; ++i) {
        const std::string arg = argvGiven[i];
        const size_t equals = arg.find('=');
        if (i > 0 && arg.rfind("--", 0) == 0 && arg.size() > 2 && equals != std::string::npos &&
            std::find(tokens.begin(), tokens.end(), "--") == tokens.end()) {
            tokens.push_back(arg.substr(0, equals));
            tokens.push_back(arg.substr(equals + 1));
        } else {
            tokens.push_back(arg);
        }
    }
    std::vector<char *> pointers;
    for (std::string &token : tokens)
        pointers.push_back(token.data());
    pointers.push_back(nullptr);
    const int argc = int(tokens.size());
    char **argv = pointers.data();
    Arguments args;
    // A recipe's options count as if they stood first, so that options
    // given beside it count over them.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
        if (std::strcmp(argv[i], "--recipe") == 0) {
            if (i + 1 >= argc)
                return UsageError{QStringLiteral("--recipe needs the recipe file to use")};
            if (std::optional<ParsedCommandLine> end = TakeRecipe(FileArgument(argv[++i]), args))
                return std::move(*end);
        }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--recipe") == 0) {
            ++i;  // taken already
            continue;
        }
        if (std::optional<ParsedCommandLine> end = TakeAndRecord(argc, argv, i, args))
            return std::move(*end);
    }
    if (!args.recipeFrom.isEmpty()) {
        if (args.autoCrop || args.exact || args.restore || args.outputGiven || !args.many.inputs.empty() ||
            !args.made.steps.empty() || !args.recipeMode.empty())
            return UsageError{
                QStringLiteral("--recipe-from takes only the copy, and --password-file for a locked one")};
        CommandLine line{std::move(args.job), args.recipeFrom, false, false, false, false, std::nullopt};
        return line;
    }
    // The way to crop and the file a recipe leaves to the command line.
    if (!args.autoCrop && !args.exact && !args.restore) {
        args.autoCrop = args.recipeMode == "auto";
        args.exact = args.recipeMode == "margins";
    }
    if (args.job.input.isEmpty() && !args.many.inputs.empty() && (args.autoCrop || args.exact)) {
        args.job.input = args.many.inputs.front();
        args.many.inputs.erase(args.many.inputs.begin());
    }
    if ((args.autoCrop || args.exact) && args.job.input.isEmpty())
        return UsageError{QStringLiteral("no PDF file to crop was named")};
    if (std::optional<QString> problem = CombinationProblem(args))
        return UsageError{args.recipePath.isEmpty()
                              ? *problem
                              : QStringLiteral("%1 (with the recipe %2)").arg(*problem, args.recipePath)};
    if (args.job.split)
        args.job.split->even = args.evenSplit;
    if (args.job.rightToLeft && args.job.options.sides)  // read right to left, the spine is right of odd pages
        args.job.options.sides->spineRight = true;
    // The copy records what it was made with.
    crop::Recipe recipe;
    recipe.Set("crop", args.autoCrop ? "auto" : "margins");
    for (const auto &[key, value] : args.made.steps)
        recipe.Set(key, value);
    args.job.recipe = QString::fromStdString(crop::RecipeText(recipe));
    CommandLine line{std::move(args.job), {}, args.wantReport, args.restore, args.json, args.quiet, std::nullopt};
    if (!args.many.outDir.isEmpty() || !args.many.suffix.isEmpty()) {
        args.many.inputs.insert(args.many.inputs.begin(), line.job.input);
        line.job.input.clear();
        line.many = std::move(args.many);
    }
    return line;
}

}  // namespace app
