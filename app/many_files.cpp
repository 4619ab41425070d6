#include "app/many_files.h"

#include "platform/file_identity.h"
#include "platform/file_names.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>

namespace app {
namespace {

namespace fs = std::filesystem;

std::string Native(const QString &path) { return platform::NativePath(path); }
QString Shown(const fs::path &path) { return platform::PathFromNative(path.string()); }

// `path` made absolute and plain ("a/./b/../c" is "a/c"), byte for byte.
fs::path Plain(const QString &path) {
    std::error_code failed;
    const fs::path absolute = fs::absolute(Native(path), failed);
    return failed ? fs::path(Native(path)) : absolute.lexically_normal();
}

bool IsPdfName(const fs::path &name) {
    const QString extension = platform::PathFromNative(name.extension().string());
    return extension.compare(QLatin1String(".pdf"), Qt::CaseInsensitive) == 0;
}

// The PDF files of `folder`, by name, and those of its subfolders after
// them with `recursive`; a folder that cannot be read fails with why.
void AddFolder(const fs::path &folder, bool recursive, const fs::path &skipFolder, const std::string &skipEnd,
               std::vector<FileJob> &into) {
    std::error_code failed;
    std::vector<fs::path> files, folders;
    for (fs::directory_iterator it(folder, failed), end; !failed && it != end; it.increment(failed)) {
        const fs::path path = it->path();
        std::error_code kind;
        if (it->is_directory(kind)) {
            if (recursive && Plain(Shown(path)) != skipFolder && !it->is_symlink(kind))
                folders.push_back(path);
        } else if (IsPdfName(path) && it->is_regular_file(kind)) {
            // A copy an earlier run wrote beside its input is no input.
            const std::string stem = path.stem().string();
            if (skipEnd.empty() || stem.size() <= skipEnd.size() ||
                stem.compare(stem.size() - skipEnd.size(), skipEnd.size(), skipEnd) != 0)
                files.push_back(path);
        }
    }
    if (failed) {
        into.push_back(
            {Shown(folder),
             {},
             QStringLiteral("the folder cannot be read (%1)").arg(QString::fromLocal8Bit(failed.message().c_str()))});
        return;
    }
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    for (const fs::path &file : files)
        into.push_back({Shown(file), {}, {}});
    for (const fs::path &sub : folders)
        AddFolder(sub, recursive, skipFolder, skipEnd, into);
}

// The copy's file name: the input's, with `suffix` before its extension.
std::string OutputName(const fs::path &input, const QString &suffix) {
    const std::string extension = IsPdfName(input) ? input.extension().string() : std::string(".pdf");
    const std::string stem = IsPdfName(input) ? input.stem().string() : input.filename().string();
    return stem + Native(suffix) + extension;
}

// `reason` without the file's name in front, which the line of the file
// gives already.
QString WithoutName(QString reason, const QString &input, const QString &absolute) {
    for (const QString &name : {input, absolute}) {
        const QString quoted = QStringLiteral("\"%1\" ").arg(name);
        if (reason.startsWith(quoted))
            return reason.mid(quoted.size());
    }
    return reason;
}

}  // namespace

std::vector<FileJob> ExpandInputs(const std::vector<QString> &names, bool recursive, const QString &skipFolder,
                                  const QString &skipSuffix) {
    std::vector<FileJob> inputs;
    const fs::path skip = skipFolder.isEmpty() ? fs::path() : Plain(skipFolder);
    const std::string skipEnd = Native(skipSuffix);
    for (const QString &name : names) {
        const size_t before = inputs.size();
        if (name != QLatin1String("-") && platform::IdentityOf(Native(name)).folder)
            AddFolder(fs::path(Native(name)), recursive, skip, skipEnd, inputs);
        else
            inputs.push_back({name, {}, {}});
        if (inputs.size() == before)
            inputs.push_back({name,
                              {},
                              recursive ? QStringLiteral("the folder holds no PDF file, nor do its subfolders")
                                        : QStringLiteral("the folder holds no PDF file (--recursive looks in its "
                                                         "subfolders)")});
    }
    // A file named twice (or by two names) is cropped once.
    std::set<fs::path> seen;
    inputs.erase(std::remove_if(inputs.begin(), inputs.end(),
                                [&seen](const FileJob &f) { return !seen.insert(Plain(f.input)).second; }),
                 inputs.end());
    return inputs;
}

void PlanOutputs(std::vector<FileJob> &files, const QString &outDir, const QString &suffix, bool overwrite) {
    // No copy goes over any input of the run, nor over another copy.
    std::set<fs::path> inputs;
    for (const FileJob &file : files)
        inputs.insert(Plain(file.input));
    std::set<fs::path> taken;
    for (FileJob &job : files) {
        const fs::path in = Plain(job.input);
        const std::string name = OutputName(in, suffix);
        const fs::path out = (outDir.isEmpty() ? in.parent_path() : Plain(outDir)) / name;
        // Named as the input or the folder was given.
        job.output =
            Shown((outDir.isEmpty() ? fs::path(Native(job.input)).parent_path() : fs::path(Native(outDir))) / name);
        if (!job.problem.isEmpty())
            continue;
        const std::string native = out.string();
        const bool anInput = inputs.count(out) > 0 || std::any_of(files.begin(), files.end(), [&](const FileJob &f) {
                                 return platform::SameFile(Native(f.input), native);
                             });
        if (out == in || platform::SameFile(in.string(), native))
            job.problem = QStringLiteral("its copy would be written over it; give another --out-dir or a --suffix");
        else if (anInput)
            job.problem = QStringLiteral("its copy %1 is an input of this run; give another --out-dir or a --suffix")
                              .arg(job.output);
        else if (!taken.insert(out).second)
            job.problem = QStringLiteral("another input's copy is written to %1 already").arg(job.output);
        else if (!overwrite && platform::IdentityOf(native).exists)
            job.problem = QStringLiteral("%1 exists; give --overwrite to replace it").arg(job.output);
    }
}

Sharing ShareCores(int asked, int files, int cores) {
    cores = std::max(1, cores);
    Sharing sharing;
    sharing.files = std::clamp(std::min(asked, files), 1, cores + 1);
    sharing.threads = std::clamp(cores / sharing.files, 1, 2);
    return sharing;
}

void RunFiles(const crop::AutoCropJob &job, const std::vector<FileJob> &files, Sharing sharing,
              const std::function<void(const FileResult &)> &ended,
              const std::function<void(const RunProgress &)> &progress) {
    QElapsedTimer clock;
    clock.start();
    std::vector<size_t> runnable;
    for (size_t i = 0; i < files.size(); ++i) {
        if (files[i].problem.isEmpty()) {
            runnable.push_back(i);
            continue;
        }
        FileResult refused;
        refused.file = files[i];
        refused.reason = files[i].problem;
        ended(refused);
    }
    if (runnable.empty())
        return;

    // Pages found and to find of each file begun, for the progress line.
    struct Pages {
        int done = 0, total = 0;
        bool ended = false;
    };
    std::mutex mutex;
    std::vector<Pages> pages(runnable.size());
    std::atomic<size_t> next{0};
    size_t endedCount = 0;
    QObject receiver;
    QEventLoop loop;
    auto work = [&] {
        for (size_t k; (k = next++) < runnable.size();) {
            FileResult result;
            result.file = files[runnable[k]];
            crop::AutoCropJob one = job;
            one.input = result.file.input;
            one.output = result.file.output;
            one.threads = sharing.threads;
            QElapsedTimer took;
            took.start();
            try {
                result.ok = crop::AutoCropFile(one, result.report, result.reason,
                                               [&mutex, &pages, k](const char *phase, int done, int total) {
                                                   if (std::string_view(phase) == "Writing")
                                                       return;
                                                   std::lock_guard lock(mutex);
                                                   pages[k].done = done;
                                                   pages[k].total = total;
                                               });
            } catch (const std::bad_alloc &) {
                result.ok = false;
                result.reason = QStringLiteral("there is not enough memory to crop it");
            } catch (const std::exception &e) {
                result.ok = false;
                result.reason = QStringLiteral("it could not be cropped (%1)").arg(QString::fromLocal8Bit(e.what()));
            } catch (...) {
                result.ok = false;
                result.reason = QStringLiteral("it could not be cropped");
            }
            result.seconds = double(took.nsecsElapsed()) / 1e9;
            if (!result.ok && result.report.openFailure == render::OpenFailure::NeedsPassword)
                result.reason = QStringLiteral("needs a password (use --password-file)");
            result.reason = WithoutName(result.reason, one.input, Shown(Plain(one.input)));
            {
                std::lock_guard lock(mutex);
                pages[k].ended = true;
                pages[k].done = pages[k].total = result.report.pages;
            }
            QMetaObject::invokeMethod(
                &receiver,
                [&, result = std::move(result)] {
                    ended(result);
                    if (++endedCount == runnable.size())
                        loop.quit();
                },
                Qt::QueuedConnection);
        }
    };
    std::vector<std::unique_ptr<QThread>> threads;
    for (size_t i = 0; i < std::min(size_t(sharing.files), runnable.size()); ++i) {
        threads.emplace_back(QThread::create(work));
        threads.back()->start();
    }
    QTimer tick;
    if (progress) {
        QObject::connect(&tick, &QTimer::timeout, &receiver, [&] {
            RunProgress p;
            p.files = int(files.size());
            p.filesDone = int(files.size() - runnable.size() + endedCount);
            p.seconds = double(clock.nsecsElapsed()) / 1e9;
            std::lock_guard lock(mutex);
            for (const Pages &f : pages) {
                if (f.total == 0 && !f.ended)
                    continue;
                ++p.filesBegun;
                p.pagesDone += f.done;
                p.pagesKnown += f.total;
            }
            p.filesWaiting = int(runnable.size()) - p.filesBegun;
            progress(p);
        });
        tick.start(250);
    }
    loop.exec();
    for (const std::unique_ptr<QThread> &thread : threads)
        thread->wait();
}

}  // namespace app
