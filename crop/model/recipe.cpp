#include "crop/model/recipe.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdio>
#include <sstream>

namespace crop {
namespace {

struct Key {
    const char *name;
    bool isSwitch;
};

// The options of the command line that a recipe may hold: what is done to
// a file, never which file or how the run is told.
constexpr Key kKeys[] = {
    {"crop", false},          {"margin", false},    {"margins", false},      {"to-box", false},      {"uniform", true},
    {"pages", false},         {"split", false},     {"right-to-left", true}, {"even", true},         {"deskew", true},
    {"body-only", true},      {"ignore", false},    {"cap", false},          {"sensitivity", false}, {"drop", false},
    {"drop-blank", true},     {"page-size", false}, {"anchor", false},       {"scaling", false},     {"ratio", false},
    {"ratio-weights", false}, {"rotate", false},    {"remove-hidden", true}, {"trim-box", true},
};

// Text of a file as a message may show it: what is no printable
// character as "?", and no more than 40 bytes.
std::string Shown(const std::string &text) {
    std::string shown;
    for (const char c : text.substr(0, 40))
        shown += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
    return text.size() > 40 ? shown + "..." : shown;
}

std::string Trimmed(std::string s) {
    auto space = [](unsigned char c) { return std::isspace(c) != 0; };
    s.erase(s.begin(), std::find_if_not(s.begin(), s.end(), space));
    s.erase(std::find_if_not(s.rbegin(), s.rend(), space).base(), s.end());
    return s;
}

// A length in points as --margin reads it back: no more digits than it
// needs.
std::string Points(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

}  // namespace

std::string Recipe::Get(const std::string &key) const {
    for (const auto &[k, v] : steps)
        if (k == key)
            return v;
    return {};
}

bool Recipe::Has(const std::string &key) const {
    return std::any_of(steps.begin(), steps.end(), [&key](const auto &step) { return step.first == key; });
}

void Recipe::Set(const std::string &key, const std::string &value) {
    for (auto &[k, v] : steps)
        if (k == key) {
            v = value;
            return;
        }
    steps.emplace_back(key, value);
    lines.push_back(0);
}

bool IsRecipeKey(const std::string &key, bool *isSwitch) {
    for (const Key &k : kKeys)
        if (key == k.name) {
            if (isSwitch)
                *isSwitch = k.isSwitch;
            return true;
        }
    return false;
}

bool ParseRecipe(const std::string &text, Recipe &recipe, std::string &error) {
    recipe = {};
    std::istringstream in(text);
    std::string raw;
    bool versioned = false;
    for (int number = 1; std::getline(in, raw); ++number) {
        const std::string line = Trimmed(raw);
        auto fail = [&](const std::string &why) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        };
        if (line.empty() || line[0] == '#')
            continue;
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            return fail("\"" + Shown(line) + "\" is not \"key = value\"");
        const std::string key = Trimmed(line.substr(0, equals)), value = Trimmed(line.substr(equals + 1));
        if (key == "orvane-recipe") {
            char *end = nullptr;
            const long version = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || version < 1)
                return fail("the version \"" + Shown(value) + "\" is not a number from 1");
            if (version > kRecipeVersion)
                return fail("the recipe is of version " + Shown(value) +
                            ", made by a newer Orvane; this one reads version " + std::to_string(kRecipeVersion));
            versioned = true;
            continue;
        }
        bool isSwitch = false;
        if (!IsRecipeKey(key, &isSwitch))
            return fail("\"" + Shown(key) + "\" is no key of a recipe");
        if (recipe.Has(key))
            return fail("\"" + key + "\" is set twice");
        if (value.empty())
            return fail("\"" + key + "\" has no value");
        if (isSwitch && value != "yes" && value != "no")
            return fail("\"" + key + "\" is yes or no, not \"" + Shown(value) + "\"");
        if (key == "crop" && value != "auto" && value != "margins")
            return fail("crop is auto (the content found) or margins, not \"" + Shown(value) + "\"");
        recipe.steps.emplace_back(key, value);
        recipe.lines.push_back(number);
    }
    if (!versioned) {
        error = "it does not say \"orvane-recipe = " + std::to_string(kRecipeVersion) +
                "\": it is no recipe, or not a whole one";
        return false;
    }
    return true;
}

std::string RecipeText(const Recipe &recipe) {
    std::string text = "orvane-recipe = " + std::to_string(kRecipeVersion) + "\n";
    for (const auto &[key, value] : recipe.steps)
        text += key + " = " + value + "\n";
    return text;
}

}  // namespace crop

namespace crop {

Recipe RecipeOfAutoCrop(const AutoCropOptions &options) {
    Recipe recipe;
    recipe.Set("crop", "auto");
    if (const std::optional<SideMargins> &s = options.sides) {
        recipe.Set("margin", s->innerOuter ? "inner " + Points(s->left) + ", outer " + Points(s->right) + ", top " +
                                                 Points(s->top) + ", bottom " + Points(s->bottom)
                                           : Points(s->left) + "," + Points(s->top) + "," + Points(s->right) + "," +
                                                 Points(s->bottom));
    } else if (options.margin != 0) {
        recipe.Set("margin", Points(options.margin));
    }
    if (options.uniform)
        recipe.Set("uniform", "yes");
    if (!options.range.empty())
        recipe.Set("pages", options.range);
    else if (options.pages != PageSet::All)
        recipe.Set("pages", options.pages == PageSet::Odd ? "odd" : "even");
    if (options.deskew)
        recipe.Set("deskew", "yes");
    if (options.leaveOutBlank)
        recipe.Set("drop-blank", "yes");
    if (options.ignore == kAllMarks) {
        recipe.Set("body-only", "yes");
    } else if (options.ignore != 0) {
        std::string kinds;
        for (const auto &[bit, name] :
             {std::pair{unsigned(kRunningHeads), "heads"}, std::pair{unsigned(kPageNumbers), "numbers"},
              std::pair{unsigned(kStamps), "stamps"}})
            if (options.ignore & bit)
                kinds += (kinds.empty() ? "" : ",") + std::string(name);
        recipe.Set("ignore", kinds);
    }
    if (options.cap > 0)
        recipe.Set("cap", Points(options.cap));
    if (options.sensitivity != AutoCropOptions::kUsualSensitivity)
        recipe.Set("sensitivity", std::to_string(options.sensitivity));
    return recipe;
}

}  // namespace crop
