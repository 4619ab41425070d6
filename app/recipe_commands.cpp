#include "app/recipe_commands.h"

#include "app/command_arguments.h"
#include "app/product_info.h"

#include "crop/detect/auto_crop.h"
#include "crop/model/crop_save.h"
#include "crop/model/document.h"
#include "crop/model/whole_document.h"
#include "platform/dialogs.h"
#include "platform/file_names.h"
#include "platform/ini_file.h"

#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>

namespace app {
namespace {

constexpr const char *kRecentSetting = "Recent Recipes";
constexpr int kRecentKept = 6;
constexpr const char *kFilter = "Recipe (*.recipe);;All File (*)";

}  // namespace

RecipeCommands::RecipeCommands(crop::COrvaneDoc &document, QWidget *window) : m_document(document), m_window(window) {}

QString RecipeCommands::RecipeOfDocument(QString &reason) const {
    const std::optional<crop::Recipe> recipe = m_document.RecipeOfDocument();
    if (!recipe) {
        reason = QStringLiteral("A recipe keeps what Shrink All Pages was asked; run Shrink All Pages first.");
        return {};
    }
    // The comment is one line, whatever the document's name holds.
    const QString from = QFileInfo(m_document.PathName()).fileName().simplified();
    return QStringLiteral("# %1, from %2\n").arg(QString::fromStdString(Product().nameWithVersion), from) +
           QString::fromStdString(crop::RecipeText(*recipe));
}

void RecipeCommands::Save() {
    QString reason;
    const QString text = RecipeOfDocument(reason);
    if (text.isEmpty()) {
        platform::ShowMessage("Save Recipe", reason.toStdString(), platform::MessageIcon::Information);
        return;
    }
    const std::string path = platform::AskSaveFileName(kFilter, "recipe");
    if (path.empty())
        return;
    std::string error;
    if (!platform::WriteFileAtomically(path, text.toStdString(), error)) {
        platform::ShowMessage("Save Recipe",
                              QStringLiteral("The recipe cannot be written to %1: %2.")
                                  .arg(platform::PathFromNative(path), QString::fromStdString(error))
                                  .toStdString(),
                              platform::MessageIcon::Warning);
        return;
    }
    Remember(platform::PathFromNative(path));
    emit m_document.StatusMessage(QStringLiteral("The recipe was written to %1.").arg(platform::PathFromNative(path)));
}

void RecipeCommands::Apply() {
    const std::string path = platform::AskOpenFileName(kFilter);
    if (path.empty())
        return;
    QString reason, told;
    if (!ApplyFile(platform::PathFromNative(path), reason, told))
        platform::ShowMessage("Apply Recipe", reason.toStdString(), platform::MessageIcon::Warning);
    else if (!told.isEmpty())
        platform::ShowMessage("Apply Recipe", told.toStdString(), platform::MessageIcon::Information);
}

bool RecipeCommands::ApplyFile(const QString &path, QString &reason, QString &told) {
    crop::Recipe recipe;
    crop::AutoCropJob job;
    bool autoCrop = true;
    if (!ReadRecipeFile(path, recipe, reason) || !JobOfRecipe(recipe, path, job, autoCrop, reason)) {
        reason = reason.left(1).toUpper() + reason.mid(1) + QLatin1Char('.');
        return false;
    }
    if (!m_document.IsOpen()) {
        reason = QStringLiteral("Open a PDF document to apply the recipe to.");
        return false;
    }
    if (!m_document.HasPicture() || crop::HoldsRegions(m_document.Busy()) || m_document.Overlay().Wanted()) {
        reason = QStringLiteral("The regions cannot be changed now (other work holds them, or the overlay is shown); "
                                "apply the recipe once they can.");
        return false;
    }
    const std::vector<int> pages = crop::PagesOf(job.options, m_document.PageCount());
    if (pages.empty()) {
        reason = QStringLiteral("The pages the recipe names are not all in this document.");
        return false;
    }
    bool done = false;
    if (!autoCrop) {
        if (job.toBox) {
            done = m_document.Pages().CropToBox(*job.toBox, pages).size() < pages.size();
            if (!done)
                reason = QStringLiteral("No page the recipe names has the box it crops to.");
        } else if (job.margins) {
            if (std::min({job.margins->left, job.margins->top, job.margins->right, job.margins->bottom}) < 0)
                m_document.Save().SetAddMargins(true);
            m_document.Pages().SetMargins(*job.margins, pages);
            done = true;
        }
    } else if (job.split) {
        done = m_document.Whole().SplitPages(*job.split, pages, job.options.margin, job.options.uniform, reason);
    } else {
        done = m_document.Whole().ShrinkAllPages(job.options, reason);
    }
    if (!done)
        return false;
    // What the copy is written with, where the recipe says.
    if (recipe.Has("remove-hidden"))
        m_document.Save().SetRemoveHidden(job.removeHidden);
    if (recipe.Has("trim-box"))
        m_document.Save().SetTrimBox(job.trimBox);
    if (recipe.Has("right-to-left"))
        m_document.Save().SetRightToLeft(job.rightToLeft);
    Remember(path);
    // The steps of a copy's own shape, which the window does with its own
    // commands after the crop.
    QStringList left;
    for (const char *key : {"page-size", "ratio", "rotate", "drop"})
        if (recipe.Has(key))
            left << QString::fromLatin1(key);
    if (!left.isEmpty())
        told =
            QStringLiteral("The crop of the recipe was applied. Its %1 %2 done by Cut > Page Size..., Rotate Pages "
                           "and Leave Out in the window, or by orvane --recipe on the command line.")
                .arg(left.join(QStringLiteral(", ")), left.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"));
    return true;
}

QStringList RecipeCommands::Recent() const {
    return QSettings(kSettingsOrganisation, kSettingsApplication).value(kRecentSetting).toStringList();
}

void RecipeCommands::Remember(const QString &path) {
    QStringList recent = Recent();
    const QString absolute = QFileInfo(path).absoluteFilePath();
    recent.removeAll(absolute);
    recent.prepend(absolute);
    while (recent.size() > kRecentKept)
        recent.removeLast();
    QSettings(kSettingsOrganisation, kSettingsApplication).setValue(kRecentSetting, recent);
}

void RecipeCommands::FillRecentMenu(QMenu *menu) {
    menu->clear();
    const QStringList recent = Recent();
    for (int i = 0; i < recent.size(); ++i) {
        QAction *action = menu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(recent[i]));
        action->setEnabled(m_document.IsOpen() && m_document.HasPicture() && !crop::HoldsRegions(m_document.Busy()) &&
                           !m_document.Overlay().Wanted());
        const QString path = recent[i];
        QObject::connect(action, &QAction::triggered, menu, [this, path] {
            QString reason, told;
            if (!ApplyFile(path, reason, told))
                platform::ShowMessage("Apply Recipe", reason.toStdString(), platform::MessageIcon::Warning);
            else if (!told.isEmpty())
                platform::ShowMessage("Apply Recipe", told.toStdString(), platform::MessageIcon::Information);
        });
    }
    if (recent.isEmpty())
        menu->addAction(QStringLiteral("No Recipe Used Yet"))->setEnabled(false);
}

}  // namespace app
