#ifndef APP_COMMAND_ARGUMENTS_H
#define APP_COMMAND_ARGUMENTS_H

// The command line read into what it asks for; RunCommandLine runs it.

#include "crop/model/auto_crop_job.h"
#include "crop/model/recipe.h"

#include <QString>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace app {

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
    QString recipeFrom;       // --recipe-from: print the recipe this copy records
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

// The arguments read into a job, or how the command line ends without one.
// A password file is read where it stands among the arguments, and a
// recipe's options as if they stood first.
ParsedCommandLine ParseCommandLine(int argc, char **argv);

// Reads the recipe file at `path`; false with the reason, naming the file
// and the line.
bool ReadRecipeFile(const QString &path, crop::Recipe &recipe, QString &error);
// The job `recipe` (read from `name`) describes, its input and output left
// empty, checked as the command line checks its options; `autoCrop` when
// it finds the content rather than cutting exact margins. False with the
// reason.
bool JobOfRecipe(const crop::Recipe &recipe, const QString &name, crop::AutoCropJob &job, bool &autoCrop,
                 QString &error);

}  // namespace app

#endif
