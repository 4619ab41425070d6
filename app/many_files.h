#ifndef APP_MANY_FILES_H
#define APP_MANY_FILES_H

#include "crop/model/auto_crop_job.h"

#include <QString>

#include <functional>
#include <vector>

namespace app {

// One file of a run: read from `input`, written to `output`; `problem`
// says why it is not run at all.
struct FileJob {
    QString input;
    QString output;
    QString problem;
};

// The files named on a command line: a file as it is, a folder as the PDF
// files in it (with `recursive`, in its subfolders too), each folder's in
// the order of their names; a folder that cannot be read, with why. A
// name that is neither stays, to fail with its reason. What a run writes
// is not read again: the folder `skipFolder`, and in a folder the PDF
// files whose names end in `skipSuffix` before their extension.
std::vector<FileJob> ExpandInputs(const std::vector<QString> &names, bool recursive, const QString &skipFolder = {},
                                  const QString &skipSuffix = {});

// Where each file's copy goes: into `outDir` when it is given, beside the
// input otherwise, under the input's name with `suffix` before its ".pdf".
// An output that exists already is replaced only with `overwrite`; one that
// is an input of the run, or that an earlier input is written to, is
// refused.
void PlanOutputs(std::vector<FileJob> &files, const QString &outDir, const QString &suffix, bool overwrite);

// How one file of a run ended.
struct FileResult {
    FileJob file;
    bool ok = false;
    QString reason;  // why it failed
    crop::AutoCropReport report;
    double seconds = 0;
};

// The whole run so far, for a progress line.
struct RunProgress {
    int filesDone = 0, files = 0;
    long pagesDone = 0;
    long pagesKnown = 0;  // of the files begun
    int filesBegun = 0;
    int filesWaiting = 0;  // not begun yet
    double seconds = 0;
};

// How many files at once, and render threads for each, on `cores` cores:
// `asked` files (at most one more than the cores, and no more than there
// are files), each with two threads or its share of the cores, so that
// there are never more threads than cores and one.
struct Sharing {
    int files = 1;
    int threads = 2;
};
Sharing ShareCores(int asked, int files, int cores);

// Runs `job` on every file (its input and output replaced by the file's),
// `sharing.files` at once; returns when all have ended. `ended` is called
// on this thread as each file ends, in the order they end, and `progress`
// now and then while they run. Needs a QCoreApplication.
void RunFiles(const crop::AutoCropJob &job, const std::vector<FileJob> &files, Sharing sharing,
              const std::function<void(const FileResult &)> &ended,
              const std::function<void(const RunProgress &)> &progress = {});

}  // namespace app

#endif
