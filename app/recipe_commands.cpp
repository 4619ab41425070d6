#include "app/recipe_commands.h"

#include "app/command_arguments.h"
#include "app/product_info.h"

#include "crop/detect/auto_crop.h"
#include "crop/model/crop_save.h"
#include "crop/detect/page_range.h"
#include "crop/model/document.h"
#include "crop/model/regions/region_history.h"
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
    QString reason;
    if (!ApplyFile(platform::PathFromNative(path), reason))
        platform::ShowMessage("Apply Recipe", reason.toStdString(), platform::MessageIcon::Warning);
}

bool RecipeCommands::ApplyFile(const QString &path, QString &reason) {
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
    // The crop first, then the shaping of the pages joined to it: one step.
    crop::RegionHistory &history = m_document.Pages().History();
    const int before = history.Stack().index();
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
    if (!crop::HoldsRegions(m_document.Busy())) {
        Shape(job, before);
        return true;
    }
    // Found in the background: shaped once the crops are there, unless
    // the work was stopped.
    m_waiting = std::make_unique<QObject>();
    QObject::connect(&m_document, &crop::COrvaneDoc::Changed, m_waiting.get(), [this, job, before] {
        if (crop::HoldsRegions(m_document.Busy()) || !m_waiting)
            return;
        // Once: the shaping's own changes are told too.
        QObject *waiting = m_waiting.release();
        QObject::disconnect(&m_document, nullptr, waiting, nullptr);
        waiting->deleteLater();
        if (m_document.Pages().History().Stack().index() > before)
            Shape(job, before);
    });
    return true;
}

void RecipeCommands::Shape(const crop::AutoCropJob &job, int before) {
    crop::RegionHistory &history = m_document.Pages().History();
    auto join = [&] {
        if (history.Stack().index() > before)
            history.JoinLastStep(QStringLiteral("Apply Recipe"));
    };
    const std::vector<int> pages = crop::PagesOf(job.options, m_document.PageCount());
    QStringList told;
    if (job.paper || job.ratio) {
        join();
        const crop::PageEditing::Shaped shaped =
            m_document.Pages().ShapePages(pages, job.paper, job.anchor, job.ratio, !job.cut, job.room, job.rightToLeft);
        if (m_document.Pages().ReachesPastPage())
            m_document.Save().SetAddMargins(true);
        if (!shaped.tooLarge.empty() || !shaped.tooSmall.empty())
            told << QStringLiteral("some pages keep their size (Page Size tells which)");
    }
    if (job.rotate != 0) {
        join();
        m_document.Pages().Rotate(pages, job.rotate);
    }
    std::vector<int> dropped;
    std::string error;
    if (!job.leaveOut.empty() && crop::ParsePageRange(job.leaveOut, m_document.PageCount(), dropped, error)) {
        join();
        if (!m_document.Pages().SetLeftOut(dropped, true))
            told << QStringLiteral("the pages to leave out would be every page, and are kept");
    } else if (!job.leaveOut.empty()) {
        told << QStringLiteral("the pages to leave out are not all in this document");
    }
    history.EndJoin();
    if (!told.isEmpty())
        emit m_document.StatusMessage(QStringLiteral("Apply Recipe: %1.").arg(told.join(QStringLiteral("; "))));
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
            QString reason;
            if (!ApplyFile(path, reason))
                platform::ShowMessage("Apply Recipe", reason.toStdString(), platform::MessageIcon::Warning);
        });
    }
    if (recent.isEmpty())
        menu->addAction(QStringLiteral("No Recipe Used Yet"))->setEnabled(false);
}

}  // namespace app
