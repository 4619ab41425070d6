// Many files in one command against one command a file: 40 copies of a
// 100-page book (typeset pages, as documents.h writes them, or a PDF of
// one's own) cropped by `orvane --auto-crop FOLDER --out-dir OUT -j 2`,
// against `orvane --auto-crop FILE -o OUT` run 40 times one after another,
// in the same run; best of a few rounds. Prints both times, their ratio
// (lower is better), and the peak memory of the run of many against one
// file's peak times the files at once.
//
// usage: bench-many-files [--files N] [--pages N] [--jobs N] [--rounds N] [--file PATH]

#include "best_of.h"
#include "documents.h"
#include "tests/fixtures/temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char **argv) {
    int files = 40, pages = 100, jobs = 2, rounds = 3;
    std::string file;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--files"))
            files = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--pages"))
            pages = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--jobs"))
            jobs = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--rounds"))
            rounds = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--file"))
            file = argv[++i];
    }
    fixtures::TempDir dir;
    const fs::path in = dir.path() / "in", out = dir.path() / "out", one = dir.path() / "one";
    fs::create_directories(in);
    fs::create_directories(one);
    const std::string first = (in / "book-1.pdf").string();
    if (file.empty())
        bench::WriteDocument("book", pages, first);
    else
        fs::copy_file(file, first);
    for (int k = 2; k <= files; ++k)
        fs::copy_file(first, in / ("book-" + std::to_string(k) + ".pdf"));

    const std::string orvane = std::string(BENCH_BIN_DIR) + "/orvane";
    const std::string jobsText = std::to_string(jobs);
    bool ok = true;
    double manyPeak = 0, onePeak = 0;
    const auto [ours, theirs] = bench::BestOf(
        rounds,
        [&] {
            double peak = 0;
            ok = bench::RunQuietly(
                     {orvane, "--auto-crop", in.string(), "--out-dir", out.string(), "--overwrite", "-j", jobsText},
                     &peak) &&
                 ok;
            manyPeak = std::max(manyPeak, peak);
        },
        [&] {
            for (int k = 1; k <= files; ++k) {
                const std::string name = "book-" + std::to_string(k) + ".pdf";
                double peak = 0;
                ok = bench::RunQuietly({orvane, "--auto-crop", (in / name).string(), "-o", (one / name).string()},
                                       &peak) &&
                     ok;
                onePeak = std::max(onePeak, peak);
            }
        });
    if (!ok) {
        std::fprintf(stderr, "a run failed\n");
        return 1;
    }
    std::printf("%d files of %s: orvane --auto-crop FOLDER -j %d %.0f ms   the same, one file a command %.0f ms   "
                "ratio %.2f (target <= 0.60)\n",
                files, file.empty() ? (std::to_string(pages) + " book pages").c_str() : file.c_str(), jobs, ours,
                theirs, ours / theirs);
    std::printf("peak memory: %.0f MB against one file's %.0f MB x %d + 50 MB = %.0f MB\n", manyPeak, onePeak, jobs,
                onePeak * jobs + 50);
    return 0;
}
