#ifndef CROP_MODEL_RECIPE_H
#define CROP_MODEL_RECIPE_H

// A recipe: what a user chose for a PDF, as rules rather than page
// coordinates, kept in a small text file to use again, from the window or
// the command line, on other files:
//
//   # what the scanner's folder gets
//   orvane-recipe = 1
//   crop = auto
//   margin = 5,5,5,15mm
//   uniform = yes
//   pages = 2-
//
// A line is "key = value"; "#" starts a comment line. The keys are the
// command line's options without their dashes, and take the same values;
// a switch takes yes or no. `crop` is auto (the content found) or margins
// (exact `margins`, or `to-box`).

#include "crop/detect/auto_crop.h"

#include <string>
#include <utility>
#include <vector>

namespace crop {

inline constexpr int kRecipeVersion = 1;

struct Recipe {
    // Each key and its value, in the order set; a key at most once.
    std::vector<std::pair<std::string, std::string>> steps;
    // The line of its file each step was read from.
    std::vector<int> lines;

    // The value of `key`; empty when it is not set.
    std::string Get(const std::string &key) const;
    // Sets `key` to `value`, in the place it had, or last.
    void Set(const std::string &key, const std::string &value);
    bool Has(const std::string &key) const;
};

// Whether `key` is one a recipe holds; `isSwitch` tells whether it takes
// yes or no.
bool IsRecipeKey(const std::string &key, bool *isSwitch = nullptr);

// Reads a recipe; false with "line N: reason" when a line is not one
// (an unknown key, a switch not yes or no, a key twice, a newer version).
// Values other than a switch's are checked where they are used.
bool ParseRecipe(const std::string &text, Recipe &recipe, std::string &error);

// The recipe as its file holds it, version first.
std::string RecipeText(const Recipe &recipe);

// The recipe of Shrink All Pages asked with `options`: the content found,
// and the margin, pages, marks and scans' options it was given (the areas
// drawn on pages are no rule, and are not kept).
Recipe RecipeOfAutoCrop(const AutoCropOptions &options);

}  // namespace crop

#endif
